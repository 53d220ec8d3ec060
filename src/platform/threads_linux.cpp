// POSIX threads.
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/system_threads.h"

namespace kaldrix {

struct SyncPoint {
  pthread_mutex_t lock;
  pthread_cond_t conditions[2];
};

struct ThreadHandle {
  pthread_t thread;
  ThreadMain main;
  void* arg;
};

namespace {

void* Trampoline(void* handle) {
  ThreadHandle* t = static_cast<ThreadHandle*>(handle);
  t->main(t->arg);
  return nullptr;
}

}  // namespace

SyncPoint* SyncCreate() {
  SyncPoint* sync = static_cast<SyncPoint*>(HeapAllocate(sizeof(SyncPoint)));
  if (!sync) return nullptr;
  pthread_mutex_init(&sync->lock, nullptr);
  pthread_cond_init(&sync->conditions[0], nullptr);
  pthread_cond_init(&sync->conditions[1], nullptr);
  return sync;
}

void SyncDestroy(SyncPoint* sync) {
  pthread_cond_destroy(&sync->conditions[0]);
  pthread_cond_destroy(&sync->conditions[1]);
  pthread_mutex_destroy(&sync->lock);
  HeapRelease(sync);
}

void SyncLock(SyncPoint* sync) { pthread_mutex_lock(&sync->lock); }
void SyncUnlock(SyncPoint* sync) { pthread_mutex_unlock(&sync->lock); }
void SyncWait(SyncPoint* sync, int which) {
  pthread_cond_wait(&sync->conditions[which], &sync->lock);
}
void SyncWakeAll(SyncPoint* sync, int which) { pthread_cond_broadcast(&sync->conditions[which]); }

ThreadHandle* SystemThreadStart(ThreadMain main, void* arg) {
  ThreadHandle* t = static_cast<ThreadHandle*>(HeapAllocate(sizeof(ThreadHandle)));
  if (!t) return nullptr;
  t->main = main;
  t->arg = arg;
  if (pthread_create(&t->thread, nullptr, Trampoline, t) != 0) {
    HeapRelease(t);
    return nullptr;
  }
  return t;
}

void ThreadJoin(ThreadHandle* thread) {
  pthread_join(thread->thread, nullptr);
  HeapRelease(thread);
}

int32_t ProcessorCount() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  const long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int32_t>(n) : 1;
}

}  // namespace kaldrix
