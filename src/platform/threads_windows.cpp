// Win32 threads and events.
#include <windows.h>

#include "platform/platform.h"
#include "platform/system_threads.h"

namespace kaldrix {

// An auto-reset event: a wake that comes before the sleep is kept for it.
struct Waiter {
  HANDLE event;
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

Waiter* WaiterCreate() {
  Waiter* waiter = static_cast<Waiter*>(HeapAllocate(sizeof(Waiter)));
  if (!waiter) return nullptr;
  waiter->event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!waiter->event) {
    HeapRelease(waiter);
    return nullptr;
  }
  return waiter;
}

void WaiterDestroy(Waiter* waiter) {
  CloseHandle(waiter->event);
  HeapRelease(waiter);
}

// The event, not the word, says when to return: the wake sets it whatever the word holds.
void WaiterSleep(Waiter* waiter, const uint32_t*, uint32_t) {
  WaitForSingleObject(waiter->event, INFINITE);
}
void WaiterWake(Waiter* waiter, uint32_t*) { SetEvent(waiter->event); }

namespace {

uint64_t Ticks() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return uint64_t(now.QuadPart);
}

}  // namespace

// The counter runs at a few MHz (10 on current systems), or at the processor's clock on
// old ones: its rate fits 32 bits, so one 32-bit division gives the ticks of a microsecond.
uint64_t ClockDeadline(uint32_t microseconds) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  const uint64_t rate = uint64_t(frequency.QuadPart);
  const uint32_t perMicrosecond = rate >= 0xFFFFFFFFu ? 4294u : uint32_t(rate) / 1000000u;
  return Ticks() + uint64_t{microseconds} * (perMicrosecond > 0 ? perMicrosecond : 1);
}
bool ClockPassed(uint64_t deadline) { return Ticks() >= deadline; }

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

void SystemThreadJoin(ThreadHandle* thread) {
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
