#include "frames/band_pool.h"

#include "platform/platform.h"
#include "platform/threads.h"

namespace kaldrix {

namespace {

const int kWork = 0;  // a batch has tasks to take, or the pool stops
const int kDone = 1;  // the batch's last task finished

// How long a thread watches for the next batch, or the caller for the last task, before it
// sleeps: about 60 us on a current processor (a pause is some 30 ns on Zen 3, 40 on recent
// Intel cores, a few on older ones). A caller that scales frame after frame starts its next
// batch well within that, and a thread woken from sleep takes longer than a band of a small
// frame: the wake, not the work, decided the speed-up. Sleeping threads cost nothing.
const int32_t kSpins = 2048;

void Pause() { __asm__ volatile("pause"); }

}  // namespace

struct BandWorker {
  BandPool* pool;
  int32_t slot;
  ThreadHandle* thread;
};

// Every field below `sync` is read and written with its lock held; `batch` and `finished`
// are also read without it, to spin on, so they are stored atomically.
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
  uint32_t batch;  // counts the batches started, and the stop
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
    __atomic_store_n(&pool->finished, pool->finished + 1, __ATOMIC_RELEASE);
    if (pool->finished == pool->count) SyncWakeAll(pool->sync, kDone);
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
    if (!pool->stop && (pool->next >= pool->count || self->slot >= pool->slots)) {
      const uint32_t seen = pool->batch;
      SyncUnlock(pool->sync);
      for (int32_t i = 0; i < kSpins && __atomic_load_n(&pool->batch, __ATOMIC_RELAXED) == seen;
           ++i) {
        Pause();
      }
      SyncLock(pool->sync);
    }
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
  __atomic_store_n(&pool->batch, pool->batch + 1, __ATOMIC_RELAXED);
  if (slots > 1) SyncWakeAll(pool->sync, kWork);
  TakeTasks(pool, 0);
  if (pool->finished < count) {
    SyncUnlock(pool->sync);
    for (int32_t i = 0; i < kSpins && __atomic_load_n(&pool->finished, __ATOMIC_ACQUIRE) < count;
         ++i) {
      Pause();
    }
    SyncLock(pool->sync);
  }
  while (pool->finished < pool->count) SyncWait(pool->sync, kDone);
  pool->next = 0;
  pool->count = 0;
  SyncUnlock(pool->sync);
}

void BandPoolDestroy(BandPool* pool) {
  SyncLock(pool->sync);
  pool->stop = true;
  __atomic_store_n(&pool->batch, pool->batch + 1, __ATOMIC_RELAXED);
  SyncWakeAll(pool->sync, kWork);
  SyncUnlock(pool->sync);
  for (int32_t i = 0; i < pool->started; ++i) ThreadJoin(pool->workers[i].thread);
  SyncDestroy(pool->sync);
  HeapRelease(pool->workers);
  HeapRelease(pool);
}

}  // namespace kaldrix
