// The threads of one frames scaler: started once, on the first call that has bands to
// share, and joined when the scaler is destroyed. A batch is a count of tasks; the calling
// thread takes tasks too, so a pool whose threads could not all be started (or none) only
// runs its batches on fewer threads.
#pragma once

#include <stdint.h>

namespace kaldrix {

// Runs task `task` on the thread of slot `slot`: 0 for the calling thread, 1 on for the
// pool's threads.
typedef void (*BandTaskFn)(void* context, int32_t task, int32_t slot);

struct BandPool;

// Up to `workers` threads; null only when memory for the pool itself runs out.
BandPool* BandPoolCreate(int32_t workers);
// The threads that did start.
int32_t BandPoolWorkers(const BandPool* pool);
// Runs tasks 0 to count - 1 on the slots below `slots` (at most workers + 1) and returns
// when all are done.
void BandPoolRun(BandPool* pool, BandTaskFn run, void* context, int32_t count, int32_t slots);
void BandPoolDestroy(BandPool* pool);

}  // namespace kaldrix
