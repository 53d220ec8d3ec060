// Win32 threads, slim reader/writer locks and condition variables (Windows Vista on).
#include <windows.h>

#include "platform/platform.h"
#include "platform/system_threads.h"

namespace kaldrix {

struct SyncPoint {
  SRWLOCK lock;
  CONDITION_VARIABLE conditions[2];
};

struct ThreadHandle {
  HANDLE thread;
  ThreadMain main;
  void* arg;
};

namespace {

DWORD WINAPI Trampoline(LPVOID handle) {
  ThreadHandle* t = static_cast<ThreadHandle*>(handle);
  t->main(t->arg);
  return 0;
}

}  // namespace

SyncPoint* SyncCreate() {
  SyncPoint* sync = static_cast<SyncPoint*>(HeapAllocate(sizeof(SyncPoint)));
  if (!sync) return nullptr;
  InitializeSRWLock(&sync->lock);
  InitializeConditionVariable(&sync->conditions[0]);
  InitializeConditionVariable(&sync->conditions[1]);
  return sync;
}

void SyncDestroy(SyncPoint* sync) { HeapRelease(sync); }
void SyncLock(SyncPoint* sync) { AcquireSRWLockExclusive(&sync->lock); }
void SyncUnlock(SyncPoint* sync) { ReleaseSRWLockExclusive(&sync->lock); }
void SyncWait(SyncPoint* sync, int which) {
  SleepConditionVariableSRW(&sync->conditions[which], &sync->lock, INFINITE, 0);
}
void SyncWakeAll(SyncPoint* sync, int which) { WakeAllConditionVariable(&sync->conditions[which]); }

ThreadHandle* SystemThreadStart(ThreadMain main, void* arg) {
  ThreadHandle* t = static_cast<ThreadHandle*>(HeapAllocate(sizeof(ThreadHandle)));
  if (!t) return nullptr;
  t->main = main;
  t->arg = arg;
  // The stack of a band needs little: the row buffers are heap blocks.
  t->thread =
      CreateThread(nullptr, 256 * 1024, Trampoline, t, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!t->thread) {
    HeapRelease(t);
    return nullptr;
  }
  return t;
}

void ThreadJoin(ThreadHandle* thread) {
  WaitForSingleObject(thread->thread, INFINITE);
  CloseHandle(thread->thread);
  HeapRelease(thread);
}

int32_t ProcessorCount() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    int32_t n = 0;
    for (; process; process &= process - 1) ++n;
    return n;
  }
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors > 0 ? static_cast<int32_t>(info.dwNumberOfProcessors) : 1;
}

}  // namespace kaldrix
