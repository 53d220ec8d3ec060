// The threads of one frames scaler: started as calls first need them, never more than the
// scaler may have, and joined when the scaler is destroyed. A batch is a count of tasks
// handed out one at a time, without a lock, to the calling thread and the helpers the
// batch asks for; a pool whose threads could not all be started only runs its batches on
// fewer threads. docs/threads.md tells the whole story.
#pragma once

#include <stdint.h>

namespace kaldrix {

// Runs task `task` on the thread of slot `slot`: 0 for the calling thread, 1 on for the
// pool's threads.
typedef void (*BandTaskFn)(void* context, int32_t task, int32_t slot);

struct BandPool;

// Room for up to `capacity` threads, none started yet; null when memory runs out.
BandPool* BandPoolCreate(int32_t capacity);
// Starts threads until `helpers` run (at most the capacity) and returns how many run. A
// thread the system refuses ends the growth for good: the pool asks no more.
int32_t BandPoolGrow(BandPool* pool, int32_t helpers);
// Runs tasks 0 to count - 1 on the calling thread and up to `helpers` (at most the threads
// running) of the pool's threads, and returns when all are done, with the number of
// threads that ran at least one task, the calling thread included.
int32_t BandPoolRun(BandPool* pool, BandTaskFn run, void* context, int32_t count, int32_t helpers);
void BandPoolDestroy(BandPool* pool);

}  // namespace kaldrix
