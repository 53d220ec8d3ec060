/*
 * Turns byte counts into work units, then threads, through one process-wide shift.
 */
#include "frames/thread_rule.h"

namespace kaldrix {

namespace {

uint32_t gThreadWorkShift = kDefaultThreadWorkShift;

}  // namespace

uint64_t PlaneWork(const PlaneCost& cost) {
  return cost.srcBytes + cost.dstBytes * 2 * uint64_t{cost.taps};
}

// Shifting 64 bits by 64 or more is undefined.
void SetThreadWorkShift(uint32_t shift) { gThreadWorkShift = shift < 63 ? shift : 63; }

int32_t ThreadsForWork(uint64_t work, int32_t threads) {
  // At shift 18, 1,000,000 units give 3.
  const uint64_t worth = work >> gThreadWorkShift;
  if (worth < 1) return 1;
  return worth < uint64_t(threads) ? static_cast<int32_t>(worth) : threads;
}

}  // namespace kaldrix
