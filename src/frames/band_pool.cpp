#include "frames/band_pool.h"

#include "platform/platform.h"
#include "platform/threads.h"

namespace {

const int kWork = 0;  // a batch has tasks to take, or the pool stops
const int kDone = 1;  // the batch's last task finished

}  // namespace

struct BandWorker {
  BandPool* pool;
  int32_t slot;
  ThreadHandle* thread;
};

// Every field below `sync` is read and written with its lock held.
struct BandPool {
  SyncPoint* sync;
  BandWorker* workers;
  int32_t started;
  bool stop;
  BandTaskFn run;
  void* context;
  int32_t next;
  int32_t count;
  int32_t finished;
  int32_t slots;
};

namespace {

// Takes tasks while the batch has some; called and returns with the lock held.
void TakeTasks(BandPool* pool, int32_t slot) {
  while (pool->next < pool->count) {
    const int32_t task = pool->next++;
    BandTaskFn run = pool->run;
    void* context = pool->context;
    SyncUnlock(pool->sync);
    run(context, task, slot);
    SyncLock(pool->sync);
    if (++pool->finished == pool->count) SyncWakeAll(pool->sync, kDone);
  }
}

// Threads on 32-bit Windows may start with the stack on a 4-byte boundary; the kernels
// spill 16- and 32-byte values.
#if defined(__i386__)
__attribute__((force_align_arg_pointer))
#endif
void WorkerMain(void* arg) {
  BandWorker* self = static_cast<BandWorker*>(arg);
  BandPool* pool = self->pool;
  SyncLock(pool->sync);
  for (;;) {
    while (!pool->stop && (pool->next >= pool->count || self->slot >= pool->slots)) {
      SyncWait(pool->sync, kWork);
    }
    if (pool->stop) break;
    TakeTasks(pool, self->slot);
  }
  SyncUnlock(pool->sync);
}

}  // namespace

BandPool* BandPoolCreate(int32_t workers) {
  BandPool* pool = static_cast<BandPool*>(HeapAllocate(sizeof(BandPool)));
  if (!pool) return nullptr;
  *pool = BandPool{};
  pool->sync = SyncCreate();
  pool->workers = static_cast<BandWorker*>(
      HeapAllocate(static_cast<uint32_t>(sizeof(BandWorker)) * static_cast<uint32_t>(workers)));
  if (!pool->sync || !pool->workers) {
    if (pool->sync) SyncDestroy(pool->sync);
    if (pool->workers) HeapRelease(pool->workers);
    HeapRelease(pool);
    return nullptr;
  }
  for (int32_t i = 0; i < workers; ++i) {
    BandWorker* w = &pool->workers[pool->started];
    w->pool = pool;
    w->slot = pool->started + 1;
    w->thread = ThreadStart(WorkerMain, w);
    // A thread the system will not start leaves the work to the others.
    if (!w->thread) break;
    ++pool->started;
  }
  return pool;
}

int32_t BandPoolWorkers(const BandPool* pool) { return pool->started; }

void BandPoolRun(BandPool* pool, BandTaskFn run, void* context, int32_t count, int32_t slots) {
  SyncLock(pool->sync);
  pool->run = run;
  pool->context = context;
  pool->next = 0;
  pool->count = count;
  pool->finished = 0;
  pool->slots = slots;
  if (slots > 1) SyncWakeAll(pool->sync, kWork);
  TakeTasks(pool, 0);
  while (pool->finished < pool->count) SyncWait(pool->sync, kDone);
  pool->next = 0;
  pool->count = 0;
  SyncUnlock(pool->sync);
}

void BandPoolDestroy(BandPool* pool) {
  SyncLock(pool->sync);
  pool->stop = true;
  SyncWakeAll(pool->sync, kWork);
  SyncUnlock(pool->sync);
  for (int32_t i = 0; i < pool->started; ++i) ThreadJoin(pool->workers[i].thread);
  SyncDestroy(pool->sync);
  HeapRelease(pool->workers);
  HeapRelease(pool);
}
