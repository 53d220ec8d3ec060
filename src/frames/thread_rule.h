// How many threads a call uses, from what its planes cost: the rule docs/threads.md states.
#pragma once

#include <stdint.h>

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

// A thread is worth waking for every 2^kThreadWorkShift units of work (2 MiB: some 10 to 20
// microseconds of one thread's time on a current processor, several times what a thread
// costs to wake from its spin and to hand bands to). A power of two, so that the rule
// needs no 64-bit division.
const uint32_t kDefaultThreadWorkShift = 21;
// Tests lower it to run many threads on small planes.
void SetThreadWorkShift(uint32_t shift);

// The threads, the caller's included, that a call of `work` units uses when it may use up
// to `threads`: one per 2^shift units, at least 1, at most `threads`.
int32_t ThreadsForWork(uint64_t work, int32_t threads);
