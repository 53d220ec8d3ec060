// Threads for the frames interface's bands, on the system's own calls (pthreads and futexes,
// Win32), so the modules import nothing new. Nothing else in the library starts a thread.
#pragma once

#include <stdint.h>

namespace kaldrix {

// What one thread sleeps on: nothing of its own on Linux (the futex is the watched word),
// an event on Windows. Kept in a heap block.
struct Waiter;

// Null when memory or the system's event runs out.
Waiter* WaiterCreate();
void WaiterDestroy(Waiter* waiter);
// Sleeps while *word holds `value`, unless a wake came since the last sleep; may return
// without either, as every such wait may, so the caller looks at the word again. Only the
// waiter's own thread sleeps on it.
void WaiterSleep(Waiter* waiter, const uint32_t* word, uint32_t value);
// Wakes the thread sleeping on the waiter and word, or lets its next sleep return at once.
void WaiterWake(Waiter* waiter, uint32_t* word);

// A point `microseconds` from now on a clock that never goes back, for bounding spins; in
// the clock's own ticks, so that neither function divides 64-bit numbers.
uint64_t ClockDeadline(uint32_t microseconds);
bool ClockPassed(uint64_t deadline);

struct ThreadHandle;
typedef void (*ThreadMain)(void* arg);

// A running thread, or null when the system (or a test) refuses one.
ThreadHandle* ThreadStart(ThreadMain main, void* arg);
// Waits for the thread to return and releases its handle.
void ThreadJoin(ThreadHandle* thread);

// The processors this process may run on, at least 1.
int32_t ProcessorCount();

}  // namespace kaldrix
