// Plans for rows of interleaved samples. Byte k of a destination row is channel
// k % channels of column k / channels, so a column's pair (A, B) sits `channels` bytes
// apart in the source row instead of one; otherwise the shuffle plan is the same, and the
// same row passes run it. Sources of a group are not in order across a column boundary
// (an enlargement repeats a column, and its first channel lies before the last channel of
// the column before), so each group's windows are chosen from its lowest and highest byte
// and every byte is checked against the window it lands in.
#include "horizontal/plan_lanes.h"
#include "horizontal/row_plan.h"

namespace kaldrix {

namespace {

// A byte of an interleaved row: B is `channels` bytes after A when blended, else A.
typedef PlanPair Pair;

int32_t WindowStart(int32_t lo, int32_t rowBytes) {
  return lo > rowBytes - kWindowBytes ? rowBytes - kWindowBytes : lo;
}

bool Inside(const Pair& p, int32_t start) { return p.a >= start && p.b < start + kWindowBytes; }

// Up to two windows for the n pairs of one group, or false.
bool PlanInterleavedGroup(const Pair* p, int n, int32_t rowBytes, int32_t* window, uint8_t* mask0,
                          uint8_t* mask1, uint8_t* weights, uint32_t* windowsUsed) {
  int32_t lo = p[0].a;
  int32_t hi = p[0].b;
  for (int k = 1; k < n; ++k) {
    lo = p[k].a < lo ? p[k].a : lo;
    hi = p[k].b > hi ? p[k].b : hi;
  }
  window[0] = WindowStart(lo, rowBytes);
  window[1] = window[0];
  bool second[8] = {};
  if (hi >= window[0] + kWindowBytes) {
    // The pairs that do not fit the first window go to a second one that ends at the
    // highest byte, or starts at the lowest of them if that is further down.
    int32_t lo1 = hi;
    for (int k = 0; k < n; ++k) {
      if (!Inside(p[k], window[0])) lo1 = p[k].a < lo1 ? p[k].a : lo1;
    }
    window[1] = WindowStart(lo1, rowBytes);
    for (int k = 0; k < n; ++k) {
      if (Inside(p[k], window[0])) continue;
      if (!Inside(p[k], window[1])) return false;
      second[k] = true;
    }
    *windowsUsed = 2;
  }
  WriteGroupLanes(
      p, n, window, [&second](int i) { return second[i]; }, mask0, mask1, weights);
  return true;
}

}  // namespace

void BuildInterleavedRowPlan(int32_t srcWidth, int32_t dstWidth, int32_t channels,
                             const TapEntry* columns, RowPlan* plan) {
  const int32_t rowBytes = srcWidth * channels;
  const int32_t outBytes = dstWidth * channels;
  plan->width = static_cast<uint32_t>(outBytes);
  plan->groups = RowPlanGroups(plan->width);
  plan->windows = 1;
  plan->cycle = 0;
  plan->down34Blocks = 0;
  bool identity = srcWidth == dstWidth;
  for (int32_t j = 0; identity && j < dstWidth; ++j) identity = columns[j] == uint32_t(j);
  if (identity) {
    plan->kind = kRowPlanCopy;
    return;
  }
  plan->kind = kRowPlanRoutine;
  if (rowBytes < kWindowBytes) return;
  // The routine blends only whole groups of eight columns; the columns after them take
  // their sample as it is, in every channel.
  const int32_t blendedColumns = dstWidth - dstWidth % 8;
  RowPlanArrays arrays = PlanArrays(plan);
  for (uint32_t g = 0; g < plan->groups; ++g) {
    Pair p[8] = {};
    const int32_t first = static_cast<int32_t>(8 * g);
    const int n = outBytes - first < 8 ? outBytes - first : 8;
    for (int k = 0; k < n; ++k) {
      const int32_t j = (first + k) / channels;
      const int32_t c = (first + k) % channels;
      const uint32_t w = j < blendedColumns ? TapWeight(columns[j]) : 0;
      const int32_t a = static_cast<int32_t>(TapOffset(columns[j])) * channels + c;
      p[k] = Pair{a, w != 0 ? a + channels : a, w};
    }
    int32_t window[2];
    if (!PlanInterleavedGroup(p, n, rowBytes, window, arrays.mask[0] + 16 * g,
                              arrays.mask[1] + 16 * g, arrays.weights + 16 * g, &plan->windows)) {
      plan->kind = kRowPlanRoutine;
      plan->windows = 1;
      return;
    }
    arrays.window[0][g] = window[0];
    arrays.window[1][g] = window[1];
  }
  plan->kind = kRowPlanShuffle;
  FindPlanCycle(plan);
}

}  // namespace kaldrix
