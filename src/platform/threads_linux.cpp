// POSIX threads, and futexes to sleep on.
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/system_threads.h"

namespace kaldrix {

// The futex is the watched word itself; the block only gives every system the same calls.
struct Waiter {
  int unused;
};

struct ThreadHandle {
  pthread_t thread;
  ThreadMain main;
  void* arg;
};

namespace {

// Reads only main and arg: the new thread may get here before pthread_create has stored t->thread.
void* Trampoline(void* handle) {
  ThreadHandle* t = static_cast<ThreadHandle*>(handle);
  t->main(t->arg);
  return nullptr;
}

}  // namespace

Waiter* WaiterCreate() { return static_cast<Waiter*>(HeapAllocate(sizeof(Waiter))); }
void WaiterDestroy(Waiter* waiter) { HeapRelease(waiter); }

// A private futex: the word is never shared with another process.
void WaiterSleep(Waiter*, const uint32_t* word, uint32_t value) {
  // The kernel compares the word with value as it queues the thread, so a change made just before
  // the sleep returns at once. The result is ignored because the caller looks at the word again
  // anyway.
  syscall(SYS_futex, word, FUTEX_WAIT_PRIVATE, value, nullptr, nullptr, 0);
}
void WaiterWake(Waiter*, uint32_t* word) {
  // A futex remembers no wake, so the word must be changed before this call, or a thread about to
  // sleep would still find the old value and sleep on.
  syscall(SYS_futex, word, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

namespace {

uint64_t Nanoseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
}

}  // namespace

uint64_t ClockDeadline(uint32_t microseconds) {
  // Widened first: 50 microseconds add 50000 ns, but a 32-bit product would wrap from 4294968
  // microseconds on.
  return Nanoseconds() + uint64_t{microseconds} * 1000u;
}
bool ClockPassed(uint64_t deadline) { return Nanoseconds() >= deadline; }

ThreadHandle* SystemThreadStart(ThreadMain main, void* arg) {
  ThreadHandle* t = static_cast<ThreadHandle*>(HeapAllocate(sizeof(ThreadHandle)));
  if (!t) return nullptr;
  // Both are set before pthread_create, as the thread may run at once.
  t->main = main;
  t->arg = arg;
  if (pthread_create(&t->thread, nullptr, Trampoline, t) != 0) {
    HeapRelease(t);
    return nullptr;
  }
  return t;
}

void SystemThreadJoin(ThreadHandle* thread) {
  // The block is freed only after the join, because the trampoline reads it.
  pthread_join(thread->thread, nullptr);
  HeapRelease(thread);
}

int32_t ProcessorCount() {
  cpu_set_t set;
  // Counts the processors the affinity mask allows, which may be fewer than are online; the call
  // fails if the kernel's mask is larger than set.
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int32_t>(n) : 1;
}

}  // namespace kaldrix
