#include "frames/band_pool.h"

#include "platform/platform.h"
#include "platform/threads.h"

namespace kaldrix {

namespace {

// How long a thread with nothing to do watches for the next batch before it sleeps. A
// caller that scales frame after frame starts its next batch well within that, and a
// thread woken from sleep takes longer to run (tens of microseconds on a virtual machine)
// than a band of a small frame takes to scale. Besides the caller's wait below, this is
// all the processor time the pool spends beyond the bands themselves (docs/threads.md).
const uint32_t kIdleSpinMicroseconds = 50;
// How long the caller, its own bands done, watches for the threads' last bands before it
// sleeps: a band is a fraction of the call, and a wake of the caller would cost more.
const uint32_t kFinishSpinMicroseconds = 200;
// Pauses between two looks at the clock.
const int kPausesPerLook = 32;

void Pause() { __asm__ volatile("pause"); }

void* AlignedTo64(void* block) {
  return reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(block) + 63) & ~uintptr_t{63});
}

// A thread's ticket: the number of the batch it is asked to help with, in steps of
// kStep, with flags in the low bits. The caller writes a fresh number; the thread takes
// it by setting kTaken, or the caller, its bands all handed out, withdraws it by setting
// kWithdrawn, so that a thread still waking never holds the call up. kStop ends the thread.
const uint32_t kStop = 1;
const uint32_t kTaken = 2;
const uint32_t kWithdrawn = 4;
const uint32_t kStep = 8;

// One thread of the pool, on a cache line of its own: its ticket is watched by it alone
// and written by the caller once per batch.
struct alignas(64) BandWorker {
  uint32_t ticket;
  uint32_t sleeping;  // 1 from just before the thread sleeps until it wakes
  Waiter* waiter;
  ThreadHandle* thread;
  BandPool* pool;
  int32_t index;  // its slot is index + 1
};
static_assert(sizeof(BandWorker) == 64, "a worker fills one cache line");

}  // namespace

struct BandPool {
  // The batch, written by the caller before it hands out tickets and read by the threads
  // that took one.
  BandTaskFn run;
  void* context;
  int32_t count;
  int32_t helpers;
  uint32_t batch;  // the last batch's number
  int32_t capacity;
  int32_t started;
  bool refused;  // a thread could not be started: none is asked for again
  BandWorker* workers;
  void* workersBlock;
  Waiter* callerWaiter;
  void* block;  // the heap block the pool sits in
  // Written by every thread of a batch, each on a line of its own.
  alignas(64) uint32_t next;  // the next task to hand out
  alignas(64) uint32_t left;  // threads that took the batch and have finished with it
  uint32_t ran;               // threads that ran a task
  uint32_t callerSleeping;
};

namespace {

// Sends the wake a sleeping thread waits for; nothing when it is awake. Only the sleeper
// clears its flag: a waker that cleared it could do so late, after the thread had seen
// its ticket by itself, run the batch and gone to sleep again, and the next wake, seeing
// no flag, would never be sent.
void Wake(BandWorker* w) {
  if (__atomic_load_n(&w->sleeping, __ATOMIC_SEQ_CST)) WaiterWake(w->waiter, &w->ticket);
}

// Wakes helpers `first` and first + 1 of the batch: the caller wakes the first two, and
// each helper the two after its own place in a binary tree, so that no thread sends more
// than two wakes and every helper is woken within a few wake times.
void WakeHelpers(BandPool* pool, int32_t first) {
  for (int32_t i = first; i < first + 2 && i < pool->helpers; ++i) Wake(&pool->workers[i]);
}

// Returns the word's value once it differs from `seen`: watches it for a while, then
// sleeps, saying so in *sleeping first so that whoever changes the word wakes it.
uint32_t AwaitChange(uint32_t* word, uint32_t seen, uint32_t* sleeping, Waiter* waiter) {
  uint32_t now = __atomic_load_n(word, __ATOMIC_ACQUIRE);
  if (now != seen) return now;
  const uint64_t deadline = ClockDeadline(kIdleSpinMicroseconds);
  do {
    for (int i = 0; i < kPausesPerLook; ++i) {
      Pause();
      now = __atomic_load_n(word, __ATOMIC_ACQUIRE);
      if (now != seen) return now;
    }
  } while (!ClockPassed(deadline));
  for (;;) {
    __atomic_store_n(sleeping, 1, __ATOMIC_SEQ_CST);
    now = __atomic_load_n(word, __ATOMIC_SEQ_CST);
    if (now == seen) {
      WaiterSleep(waiter, word, seen);
      now = __atomic_load_n(word, __ATOMIC_ACQUIRE);
    }
    if (now != seen) {
      __atomic_store_n(sleeping, 0, __ATOMIC_RELAXED);
      return now;
    }
  }
}

// Takes tasks until none is left; returns how many it ran.
int32_t TakeTasks(BandPool* pool, int32_t slot) {
  const uint32_t count = static_cast<uint32_t>(pool->count);
  const BandTaskFn run = pool->run;
  void* const context = pool->context;
  int32_t ran = 0;
  for (;;) {
    const uint32_t task = __atomic_fetch_add(&pool->next, 1, __ATOMIC_RELAXED);
    if (task >= count) break;
    run(context, static_cast<int32_t>(task), slot);
    ++ran;
  }
  return ran;
}

// A thread that took the batch is done with it. Past the count the caller may return and
// start the next batch: the wake below may then reach a later wait, which looks again.
void Leave(BandPool* pool, int32_t ran) {
  if (ran > 0) __atomic_fetch_add(&pool->ran, 1, __ATOMIC_RELAXED);
  __atomic_fetch_add(&pool->left, 1, __ATOMIC_SEQ_CST);
  if (__atomic_load_n(&pool->callerSleeping, __ATOMIC_SEQ_CST)) {
    WaiterWake(pool->callerWaiter, &pool->left);
  }
}

// The caller waits until `takers` threads have left the batch.
void AwaitTakers(BandPool* pool, uint32_t takers) {
  if (__atomic_load_n(&pool->left, __ATOMIC_ACQUIRE) == takers) return;
  const uint64_t deadline = ClockDeadline(kFinishSpinMicroseconds);
  do {
    for (int i = 0; i < kPausesPerLook; ++i) {
      Pause();
      if (__atomic_load_n(&pool->left, __ATOMIC_ACQUIRE) == takers) return;
    }
  } while (!ClockPassed(deadline));
  for (;;) {
    __atomic_store_n(&pool->callerSleeping, 1, __ATOMIC_SEQ_CST);
    const uint32_t left = __atomic_load_n(&pool->left, __ATOMIC_SEQ_CST);
    if (left == takers) break;
    WaiterSleep(pool->callerWaiter, &pool->left, left);
  }
  __atomic_store_n(&pool->callerSleeping, 0, __ATOMIC_RELAXED);
  // Acquires the last thread's bands.
  __atomic_load_n(&pool->left, __ATOMIC_ACQUIRE);
}

// Threads on 32-bit Windows may start with the stack on a 4-byte boundary; the kernels
// spill 16- and 32-byte values.
#if defined(__i386__)
__attribute__((force_align_arg_pointer))
#endif
void WorkerMain(void* arg) {
  BandWorker* self = static_cast<BandWorker*>(arg);
  BandPool* pool = self->pool;
  uint32_t seen = 0;
  for (;;) {
    const uint32_t ticket = AwaitChange(&self->ticket, seen, &self->sleeping, self->waiter);
    seen = ticket;
    if (ticket & kStop) return;
    if (ticket & (kTaken | kWithdrawn)) continue;
    uint32_t expected = ticket;
    if (!__atomic_compare_exchange_n(&self->ticket, &expected, ticket | kTaken, false,
                                     __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
      // Withdrawn (the bands were all taken before this thread came), and perhaps given
      // a later batch since, which the next look sees.
      continue;
    }
    seen = ticket | kTaken;
    WakeHelpers(pool, 2 * self->index + 2);
    Leave(pool, TakeTasks(pool, self->index + 1));
  }
}

}  // namespace

BandPool* BandPoolCreate(int32_t capacity) {
  // The heap aligns to 8 or 16 bytes; the pool's counters and each worker want cache
  // lines of their own.
  void* block = HeapAllocate(sizeof(BandPool) + 64);
  if (!block) return nullptr;
  BandPool* pool = reinterpret_cast<BandPool*>(AlignedTo64(block));
  *pool = BandPool{};
  pool->block = block;
  pool->capacity = capacity;
  pool->workersBlock =
      HeapAllocate(static_cast<uint32_t>(sizeof(BandWorker)) * static_cast<uint32_t>(capacity + 1));
  pool->callerWaiter = WaiterCreate();
  if (!pool->workersBlock || !pool->callerWaiter) {
    if (pool->workersBlock) HeapRelease(pool->workersBlock);
    if (pool->callerWaiter) WaiterDestroy(pool->callerWaiter);
    HeapRelease(block);
    return nullptr;
  }
  pool->workers = reinterpret_cast<BandWorker*>(AlignedTo64(pool->workersBlock));
  return pool;
}

int32_t BandPoolGrow(BandPool* pool, int32_t helpers) {
  if (helpers > pool->capacity) helpers = pool->capacity;
  while (pool->started < helpers && !pool->refused) {
    BandWorker* w = &pool->workers[pool->started];
    *w = BandWorker{};
    w->pool = pool;
    w->index = pool->started;
    w->waiter = WaiterCreate();
    w->thread = w->waiter ? ThreadStart(WorkerMain, w) : nullptr;
    if (!w->thread) {
      // Left to the threads running and the caller.
      if (w->waiter) WaiterDestroy(w->waiter);
      pool->refused = true;
      break;
    }
    ++pool->started;
  }
  return pool->started;
}

int32_t BandPoolRun(BandPool* pool, BandTaskFn run, void* context, int32_t count, int32_t helpers) {
  if (helpers > pool->started) helpers = pool->started;
  pool->run = run;
  pool->context = context;
  pool->count = count;
  pool->helpers = helpers;
  // Band 0 is the caller's: it starts on it at once, before any thread could take it.
  __atomic_store_n(&pool->next, count > 0 ? 1u : 0u, __ATOMIC_RELAXED);
  __atomic_store_n(&pool->left, 0, __ATOMIC_RELAXED);
  __atomic_store_n(&pool->ran, 0, __ATOMIC_RELAXED);
  pool->batch += kStep;
  if (pool->batch == 0) pool->batch = kStep;  // a thread's first `seen` is 0
  const uint32_t batch = pool->batch;
  // Last helper first: a helper wakes the two after its own place in the tree, and must not
  // find one of them asleep before its ticket is written, or that wake would come too early
  // and be lost. Written in this order, a helper that sees its own ticket sees every ticket
  // it may have to wake a thread for.
  for (int32_t i = helpers - 1; i >= 0; --i) {
    __atomic_store_n(&pool->workers[i].ticket, batch, __ATOMIC_SEQ_CST);
  }
  WakeHelpers(pool, 0);
  if (count > 0) run(context, 0, 0);
  const int32_t ranHere = (count > 0 ? 1 : 0) + TakeTasks(pool, 0);
  // Every task is handed out: a thread that has not taken its ticket yet is not waited for.
  uint32_t takers = 0;
  for (int32_t i = 0; i < helpers; ++i) {
    uint32_t expected = batch;
    if (!__atomic_compare_exchange_n(&pool->workers[i].ticket, &expected, batch | kWithdrawn, false,
                                     __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
      ++takers;
    }
  }
  AwaitTakers(pool, takers);
  return (ranHere > 0 ? 1 : 0) +
         static_cast<int32_t>(__atomic_load_n(&pool->ran, __ATOMIC_RELAXED));
}

void BandPoolDestroy(BandPool* pool) {
  for (int32_t i = 0; i < pool->started; ++i) {
    BandWorker* w = &pool->workers[i];
    __atomic_store_n(&w->ticket, pool->batch + kStep + kStop, __ATOMIC_SEQ_CST);
    Wake(w);
  }
  for (int32_t i = 0; i < pool->started; ++i) {
    ThreadJoin(pool->workers[i].thread);
    WaiterDestroy(pool->workers[i].waiter);
  }
  WaiterDestroy(pool->callerWaiter);
  HeapRelease(pool->workersBlock);
  HeapRelease(pool->block);
}

}  // namespace kaldrix
