#include "horizontal/row_plan.h"

#include "horizontal/plan_lanes.h"

namespace kaldrix {

namespace {

// A column of a one-channel row: B is A + 1 when blended, else A.
typedef PlanPair Column;

// The window start that holds [lo, hi] and stays inside a row of srcWidth samples, or -1.
int32_t WindowFor(int32_t lo, int32_t hi, int32_t srcWidth) {
  int32_t start = lo;
  if (start > srcWidth - kWindowBytes) start = srcWidth - kWindowBytes;
  if (start < 0 || hi >= start + kWindowBytes) return -1;
  return start;
}

// Plans one group; false when its samples need more than two windows.
bool PlanGroup(const Column* c, int n, int32_t srcWidth, int32_t* window, uint8_t* mask0,
               uint8_t* mask1, uint8_t* weights, uint32_t* windowsUsed) {
  const int32_t lo = c[0].a;
  int32_t hi = lo;
  for (int k = 0; k < n; ++k) hi = c[k].b > hi ? c[k].b : hi;
  window[0] = WindowFor(lo, hi, srcWidth);
  window[1] = window[0];
  int split = n;  // columns from split on take the second window
  if (window[0] < 0) {
    // The first window takes as many leading columns as fit from lo on; the rest must fit
    // in a second one ending at hi.
    window[0] = WindowFor(lo, lo, srcWidth);
    if (window[0] < 0) return false;
    split = 0;
    while (split < n && c[split].b < window[0] + kWindowBytes) ++split;
    const int32_t lo1 = c[split].a;
    window[1] = WindowFor(lo1 > hi - kWindowBytes + 1 ? hi - kWindowBytes + 1 : lo1, hi, srcWidth);
    if (window[1] < 0 || lo1 < window[1]) return false;
    *windowsUsed = 2;
  }
  WriteGroupLanes(
      c, n, window, [split](int i) { return i >= split; }, mask0, mask1, weights);
  return true;
}

// A pair load reads s[at] and s[at + 1]. An unblended column on the row's last sample
// reads the pair before it instead and weighs its second byte, so no load passes the row.
void GatherGroup(const Column* c, int n, int32_t srcWidth, int32_t* at, uint8_t* weights) {
  for (int k = 0; k < 8; ++k) {
    const Column& col = c[k < n ? k : n - 1];
    const bool last = col.a + 1 >= srcWidth;
    at[k] = last ? col.a - 1 : col.a;
    weights[2 * k] = static_cast<uint8_t>(last ? 0 : 4 - col.weight);
    weights[2 * k + 1] = static_cast<uint8_t>(last ? 4 : col.weight);
  }
}

// The columns of group g (fewer than 8 in a partial last group); returns how many.
int GroupColumns(const TapEntry* columns, int32_t dstWidth, uint32_t g, Column* c) {
  const int32_t fullColumns = dstWidth - dstWidth % 8;
  const int32_t first = static_cast<int32_t>(8 * g);
  const int n = dstWidth - first < 8 ? dstWidth - first : 8;
  for (int k = 0; k < n; ++k) {
    const int32_t j = first + k;
    // The routine blends only whole groups; the tail columns take their sample as it is.
    const uint32_t w = j < fullColumns ? TapWeight(columns[j]) : 0;
    const int32_t a = static_cast<int32_t>(TapOffset(columns[j]));
    c[k] = Column{a, w != 0 ? a + 1 : a, w};
  }
  return n;
}

// PlanGroup's result for a whole group (no tail column) whose samples lie in one window,
// read straight from the table: the common case, written a word per two columns. False,
// with nothing written, when the group needs the general planner.
// *window receives the window's start.
bool PlanOneWindowGroup(const TapEntry* e, int32_t srcWidth, int32_t* window, uint8_t* mask0,
                        uint8_t* mask1, uint8_t* weights) {
  uint32_t a[8];
  uint32_t w[8];
  uint32_t hi = 0;
  for (int k = 0; k < 8; ++k) {
    a[k] = TapOffset(e[k]);
    w[k] = TapWeight(e[k]);
    const uint32_t b = a[k] + (w[k] != 0);
    hi = b > hi ? b : hi;
  }
  const int32_t start = WindowFor(static_cast<int32_t>(a[0]), static_cast<int32_t>(hi), srcWidth);
  if (start < 0) return false;
  const uint32_t base = static_cast<uint32_t>(start);
  for (int k = 0; k < 8; k += 2) {
    const uint32_t a0 = a[k] - base;
    const uint32_t a1 = a[k + 1] - base;
    const uint32_t pairs = a0 | (a0 + (w[k] != 0)) << 8 | a1 << 16 | (a1 + (w[k + 1] != 0)) << 24;
    const uint32_t weighed = (4 - w[k]) | w[k] << 8 | (4 - w[k + 1]) << 16 | w[k + 1] << 24;
    __builtin_memcpy(mask0 + 2 * k, &pairs, 4);
    __builtin_memcpy(weights + 2 * k, &weighed, 4);
  }
  __builtin_memset(mask1, kZeroLane, 16);
  *window = start;
  return true;
}

// A row shorter than a window: the plan's one window is made of two pieces of the row
// (RowPlan::piece), so each column's indices are remapped into that pair.
void BuildNarrowPlan(int32_t srcWidth, int32_t dstWidth, const TapEntry* columns, RowPlan* plan) {
  plan->kind = kRowPlanNarrow;
  uint32_t piece = 8;
  while (static_cast<int32_t>(piece) > srcWidth) piece /= 2;
  plan->piece = piece;
  const int32_t p = static_cast<int32_t>(piece);
  RowPlanArrays arrays = PlanArrays(plan);
  Column c[8];
  for (uint32_t g = 0; g < plan->groups; ++g) {
    const int n = GroupColumns(columns, dstWidth, g, c);
    uint8_t* mask = arrays.mask[0] + 16 * g;
    uint8_t* weights = arrays.weights + 16 * g;
    for (int k = 0; k < 8; ++k) {
      const Column& col = c[k < n ? k : n - 1];
      const int32_t at[2] = {col.a, col.b};
      for (int i = 0; i < 2; ++i) {
        mask[2 * k + i] = static_cast<uint8_t>(at[i] < p ? at[i] : p + at[i] - (srcWidth - p));
      }
      weights[2 * k] = static_cast<uint8_t>(4 - col.weight);
      weights[2 * k + 1] = static_cast<uint8_t>(col.weight);
    }
    arrays.window[0][g] = 0;
    arrays.window[1][g] = 0;
  }
}

bool IsWholeStepTable(const TapEntry* columns, int32_t dstWidth, int32_t step) {
  for (int32_t j = 0; j < dstWidth; ++j) {
    if (columns[j] != static_cast<uint32_t>(j * step)) return false;
  }
  return true;
}

// The exact 1:2 table: column 2i at sample i, column 2i + 1 halfway to sample i + 1, except
// on the last sample, whose fraction the table drops.
bool IsDoubled(const TapEntry* columns, int32_t srcWidth) {
  for (int32_t i = 0; i < srcWidth; ++i) {
    const uint32_t at = static_cast<uint32_t>(i);
    const uint32_t half = i + 1 < srcWidth ? uint32_t{2} << kTapWeightShift : 0;
    if (columns[2 * i] != at || columns[2 * i + 1] != (at | half)) return false;
  }
  return true;
}

}  // namespace

// The shortest cycle of at most kMaxPlanCycle groups that the plan's leading groups
// follow, read off the planned masks, weights and windows themselves, so a kernel that
// repeats one cycle's masks writes exactly what the per-group plan does. A cycle must
// cover at least two of its own lengths, or there is nothing to repeat.
void FindPlanCycle(RowPlan* plan) {
  plan->down34Blocks = 0;
  plan->cycle = 0;
  plan->cycleGroups = 0;
  plan->cycleStep = 0;
  if (plan->kind != kRowPlanShuffle) return;
  const RowPlanArrays a = PlanArrays(plan);
  // The last group may be partial, with repeated columns: never part of a cycle.
  const uint32_t whole = plan->width / 8;
  for (uint32_t k = 1; k <= kMaxPlanCycle && 2 * k <= whole; ++k) {
    const int32_t step = a.window[0][k] - a.window[0][0];
    if (step <= 0) continue;
    uint32_t g = k;
    for (; g < whole; ++g) {
      const uint32_t h = g - k;
      if (a.window[0][g] - a.window[0][h] != step || a.window[1][g] - a.window[1][h] != step ||
          __builtin_memcmp(a.mask[0] + 16 * g, a.mask[0] + 16 * h, 16) != 0 ||
          __builtin_memcmp(a.mask[1] + 16 * g, a.mask[1] + 16 * h, 16) != 0 ||
          __builtin_memcmp(a.weights + 16 * g, a.weights + 16 * h, 16) != 0) {
        break;
      }
    }
    if (g >= 2 * k) {
      plan->cycle = k;
      plan->cycleGroups = g;
      plan->cycleStep = step;
      return;
    }
  }
}

// Column 3k + r (r = 0, 1, 2) of a block is sample 4k + r with weight r. The last block's
// last column blends samples 32b + 30 and 32b + 31, so a block inside the row never meets
// the row's last sample, where the table would drop the weight.
uint32_t Down34Blocks(int32_t srcWidth, int32_t dstWidth, const TapEntry* columns) {
  const int32_t whole = dstWidth - dstWidth % 8;
  uint32_t blocks = 0;
  for (int32_t j0 = 0; j0 + 24 <= whole && j0 / 3 * 4 + 32 <= srcWidth; j0 += 24, ++blocks) {
    for (int32_t i = 0; i < 24; ++i) {
      const uint32_t r = static_cast<uint32_t>(i % 3);
      const uint32_t sample = static_cast<uint32_t>((j0 + i) / 3 * 4) + r;
      if (columns[j0 + i] != (sample | r << kTapWeightShift)) return blocks;
    }
  }
  return blocks;
}

namespace {

// The tables whose rows a kernel takes whole, without a plan of groups: equal sizes, the
// exact 2:1 reduction and the exact 1:2 enlargement. False for any other table.
bool PlanWholeRowKind(int32_t srcWidth, int32_t dstWidth, const TapEntry* columns, RowPlan* plan) {
  if (srcWidth == dstWidth && IsWholeStepTable(columns, dstWidth, 1)) {
    plan->kind = kRowPlanCopy;
  } else if (srcWidth == 2 * dstWidth && IsWholeStepTable(columns, dstWidth, 2)) {
    plan->kind = kRowPlanHalve;
  } else if (dstWidth == 2 * srcWidth && IsDoubled(columns, srcWidth)) {
    plan->kind = kRowPlanDouble;
  } else {
    return false;
  }
  return true;
}

// Every group from one or two windows, the plan a shuffle; false where some group needs
// more, with the arrays partly filled.
bool PlanShuffledGroups(int32_t srcWidth, int32_t dstWidth, const TapEntry* columns,
                        RowPlan* plan) {
  RowPlanArrays arrays = PlanArrays(plan);
  Column c[8];
  const uint32_t wholeGroups = static_cast<uint32_t>(dstWidth / 8);
  for (uint32_t g = 0; g < plan->groups; ++g) {
    if (g < wholeGroups &&
        PlanOneWindowGroup(columns + 8 * g, srcWidth, arrays.window[0] + g, arrays.mask[0] + 16 * g,
                           arrays.mask[1] + 16 * g, arrays.weights + 16 * g)) {
      arrays.window[1][g] = arrays.window[0][g];
      continue;
    }
    const int n = GroupColumns(columns, dstWidth, g, c);
    int32_t window[2];
    if (!PlanGroup(c, n, srcWidth, window, arrays.mask[0] + 16 * g, arrays.mask[1] + 16 * g,
                   arrays.weights + 16 * g, &plan->windows)) {
      return false;
    }
    arrays.window[0][g] = window[0];
    arrays.window[1][g] = window[1];
  }
  return true;
}

// Too strong a reduction for two windows somewhere: every group is gathered instead,
// one load per column, at about two cycles a column. The routine costs about one cycle
// per unblended column and four per blended one, so it stays the faster where at most
// a quarter of the columns are blended. The gather arrays are filled either way, for
// planes that may not run the routine.
void PlanGatheredGroups(int32_t srcWidth, int32_t dstWidth, const TapEntry* columns,
                        RowPlan* plan) {
  RowPlanArrays arrays = PlanArrays(plan);
  plan->windows = 1;
  Column c[8];
  for (uint32_t g = 0; g < plan->groups; ++g) {
    const int n = GroupColumns(columns, dstWidth, g, c);
    int32_t at[8];
    GatherGroup(c, n, srcWidth, at, arrays.weights + 16 * g);
    __builtin_memcpy(arrays.mask[0] + 16 * g, at, 16);
    __builtin_memcpy(arrays.mask[1] + 16 * g, at + 4, 16);
  }
  int32_t blended = 0;
  for (int32_t j = 0; j < dstWidth - dstWidth % 8; ++j) blended += TapWeight(columns[j]) != 0;
  plan->kind = 4 * blended <= dstWidth ? kRowPlanRoutine : kRowPlanGather;
}

}  // namespace

void BuildRowPlan(int32_t srcWidth, int32_t dstWidth, const TapEntry* columns, RowPlan* plan) {
  plan->width = static_cast<uint32_t>(dstWidth);
  plan->groups = RowPlanGroups(plan->width);
  plan->windows = 1;
  plan->cycle = 0;
  plan->down34Blocks = 0;
  plan->srcWidth = static_cast<uint32_t>(srcWidth);
  plan->piece = 0;
  if (PlanWholeRowKind(srcWidth, dstWidth, columns, plan)) return;
  // Rows shorter than a window have no window inside them: the row itself is the window.
  if (srcWidth < kWindowBytes) {
    BuildNarrowPlan(srcWidth, dstWidth, columns, plan);
    return;
  }
  plan->kind = kRowPlanShuffle;
  if (PlanShuffledGroups(srcWidth, dstWidth, columns, plan)) {
    FindPlanCycle(plan);
    plan->down34Blocks = Down34Blocks(srcWidth, dstWidth, columns);
    return;
  }
  PlanGatheredGroups(srcWidth, dstWidth, columns, plan);
}

void BuildColumnBlock(int32_t dstWidth, const TapEntry* columns, TapEntry* block) {
  const int32_t fullColumns = dstWidth - dstWidth % 8;
  for (int32_t j = 0; j < fullColumns; ++j) block[j] = columns[j];
  for (int32_t j = fullColumns; j < dstWidth; ++j) block[j] = TapOffset(columns[j]);
}

}  // namespace kaldrix
