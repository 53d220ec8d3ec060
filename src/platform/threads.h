// Threads for the frames interface's bands, on the system's own calls (pthreads, Win32), so
// the modules import nothing new. Nothing else in the library starts a thread or locks.
#pragma once

#include <stdint.h>

namespace kaldrix {

// A lock with two conditions to wait on, kept in one heap block.
struct SyncPoint;

// Null when memory runs out.
SyncPoint* SyncCreate();
void SyncDestroy(SyncPoint* sync);
void SyncLock(SyncPoint* sync);
void SyncUnlock(SyncPoint* sync);
// Releases the lock while it waits on condition `which` (0 or 1), and holds it again on
// return; may return without a wake, as every condition wait may.
void SyncWait(SyncPoint* sync, int which);
void SyncWakeAll(SyncPoint* sync, int which);

struct ThreadHandle;
typedef void (*ThreadMain)(void* arg);

// A running thread, or null when the system (or a test) refuses one.
ThreadHandle* ThreadStart(ThreadMain main, void* arg);
// Waits for the thread to return and releases its handle.
void ThreadJoin(ThreadHandle* thread);

// The processors this process may run on, at least 1.
int32_t ProcessorCount();

}  // namespace kaldrix
