// How many threads a call uses, from what its planes cost: the rule docs/threads.md states.
#pragma once

#include <stdint.h>

namespace kaldrix {

// What the engine says a plane costs: the bytes its kernels read and write, and the taps
// each destination sample blends in each direction (2 for the exact filter's two rows and
// two columns). Other filters feed their own taps.
struct PlaneCost {
  uint64_t srcBytes;  // source bytes the kernels read (a strong reduction skips rows)
  uint64_t dstBytes;
  uint32_t taps;
};

// Work in units of about one byte streamed through a kernel: each source byte read once,
// each destination byte blended from `taps` samples in each of two directions.
uint64_t PlaneWork(const PlaneCost& cost);

// A thread is worth waking for every 2^kThreadWorkShift units of work (256 KiB: one to
// three microseconds of one thread's time on a current processor, more than a thread that
// watches for work costs to start and to hand bands to; a sleeping one the caller does not
// wait for). Measured with `kaldrix-bench --threads --rule-shifts=...`: from 2^18 to 2^22,
// the fewest-units shift was the fastest or within the noise on nearly every workload of
// the thread section (docs/threads.md). A power of two, so that the rule needs no 64-bit
// division.
const uint32_t kDefaultThreadWorkShift = 18;
// Tests lower it to run many threads on small planes.
void SetThreadWorkShift(uint32_t shift);

// The threads, the caller's included, that a call of `work` units uses when it may use up
// to `threads`: one per 2^shift units, at least 1, at most `threads`.
int32_t ThreadsForWork(uint64_t work, int32_t threads);

}  // namespace kaldrix
