// The planned row pass with AVX2: each 128-bit lane carries one group, with its own
// window, so the in-lane vpshufb gathers two groups at once; four groups make one 32-byte
// store after vpackuswb and a qword permute put them back in order.
#include <immintrin.h>

#include "dispatch/level_targets.h"
#include "horizontal/double_row.h"
#include "horizontal/down34.h"
#include "horizontal/narrow_row.h"
#include "horizontal/row_pass.h"
#include "vertical/row_kernels.h"
#include "vertical/run_row_routine.h"

namespace kaldrix {

namespace {

KALDRIX_AVX2 inline __m128i Load128(const void* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
KALDRIX_AVX2 inline __m256i Load256(const void* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Groups g and g + 1 as sixteen 16-bit lanes.
template <int kWindows>
KALDRIX_AVX2 inline __m256i GroupPair(const RowPlanArrays& plan, const uint8_t* src, uint32_t g) {
  const __m256i first =
      _mm256_inserti128_si256(_mm256_castsi128_si256(Load128(src + plan.window[0][g])),
                              Load128(src + plan.window[0][g + 1]), 1);
  __m256i pairs = _mm256_shuffle_epi8(first, Load256(plan.mask[0] + 16 * g));
  if (kWindows == 2) {
    const __m256i second =
        _mm256_inserti128_si256(_mm256_castsi128_si256(Load128(src + plan.window[1][g])),
                                Load128(src + plan.window[1][g + 1]), 1);
    pairs = _mm256_or_si256(pairs, _mm256_shuffle_epi8(second, Load256(plan.mask[1] + 16 * g)));
  }
  return _mm256_srli_epi16(_mm256_maddubs_epi16(pairs, Load256(plan.weights + 16 * g)), 2);
}

// The plan's first kGroups groups (a whole number of its cycles, and of four-group stores),
// their masks and weights held in registers and their windows as offsets, repeated block
// after block with the windows moved on by the cycle's step: the same pairs and weights as
// the per-group plan, without loading them for every group. Returns the groups done.
template <int kGroups, int kWindows>
KALDRIX_AVX2 uint32_t CycleRow(const RowPlan* plan, const uint8_t* src, uint8_t* dst) {
  // Fewer repeating groups than one block: nothing to do, and no block's masks to load
  // (the plan may hold fewer groups than a block).
  if (plan->cycleGroups < kGroups) return 0;
  const RowPlanArrays a = PlanArrays(plan);
  __m256i mask[2][kGroups / 2];
  __m256i weights[kGroups / 2];
  int32_t at[2][kGroups];
#pragma GCC unroll 16
  for (int i = 0; i < kGroups / 2; ++i) {
#pragma GCC unroll 16
    for (int w = 0; w < kWindows; ++w) mask[w][i] = Load256(a.mask[w] + 32 * i);
    weights[i] = Load256(a.weights + 32 * i);
  }
#pragma GCC unroll 16
  for (int g = 0; g < kGroups; ++g) {
#pragma GCC unroll 16
    for (int w = 0; w < kWindows; ++w) at[w][g] = a.window[w][g];
  }
  const int32_t blockStep = plan->cycleStep * static_cast<int32_t>(kGroups / plan->cycle);
  const uint32_t blocks = plan->cycleGroups / kGroups;
  for (uint32_t b = 0; b < blocks; ++b, src += blockStep, dst += 8 * kGroups) {
#pragma GCC unroll 16
    for (int q = 0; q < kGroups; q += 4) {
      __m256i words[2];
#pragma GCC unroll 16
      for (int h = 0; h < 2; ++h) {
        const int g = q + 2 * h;
        __m256i pairs = _mm256_setzero_si256();
#pragma GCC unroll 16
        for (int w = 0; w < kWindows; ++w) {
          const __m256i window = _mm256_inserti128_si256(
              _mm256_castsi128_si256(Load128(src + at[w][g])), Load128(src + at[w][g + 1]), 1);
          pairs = _mm256_or_si256(pairs, _mm256_shuffle_epi8(window, mask[w][g / 2]));
        }
        words[h] = _mm256_srli_epi16(_mm256_maddubs_epi16(pairs, weights[g / 2]), 2);
      }
      const __m256i packed =
          _mm256_permute4x64_epi64(_mm256_packus_epi16(words[0], words[1]), 0xD8);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 8 * q), packed);
    }
  }
  return blocks * kGroups;
}

// A cycle of 1, 2 or 4 groups repeats in blocks of four, one of 3 in blocks of twelve.
template <int kWindows>
KALDRIX_AVX2 uint32_t CycleRow(const RowPlan* plan, const uint8_t* src, uint8_t* dst) {
  return plan->cycle == 3 ? CycleRow<12, kWindows>(plan, src, dst)
                          : CycleRow<4, kWindows>(plan, src, dst);
}

template <int kWindows>
KALDRIX_AVX2 void ShuffleRow(const RowPlan* plan, const uint8_t* src, uint8_t* dst) {
  const RowPlanArrays arrays = PlanArrays(plan);
  const uint32_t width = plan->width;
  uint32_t g = 0;
  if (plan->down34Blocks != 0) {
    Down34RowAvx2(src, dst, plan->down34Blocks);
    g = 3 * plan->down34Blocks;
  } else if (plan->cycle != 0) {
    g = CycleRow<kWindows>(plan, src, dst);
  }
  dst += 8 * g;
  for (; 8 * g + 32 <= width; g += 4, dst += 32) {
    const __m256i a = GroupPair<kWindows>(arrays, src, g);
    const __m256i b = GroupPair<kWindows>(arrays, src, g + 2);
    // Lanes hold (g, g + 2) and (g + 1, g + 3) after the pack.
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), packed);
  }
  // The last 1..31 columns, sixteen at a time.
  if (8 * g < width) ShuffleRowSsse3(plan, src, dst - 8 * g, g);
}

// The narrow plan: its one window in both lanes, so that each lane gathers its own group.
KALDRIX_AVX2 void NarrowRow(const RowPlan* plan, const uint8_t* src, uint8_t* dst) {
  const RowPlanArrays arrays = PlanArrays(plan);
  const uint32_t width = plan->width;
  const __m128i window = NarrowWindow(plan, src);
  const __m256i both = _mm256_broadcastsi128_si256(window);
  uint32_t g = 0;
  for (; 8 * g + 32 <= width; g += 4, dst += 32) {
    const __m256i a = _mm256_srli_epi16(
        _mm256_maddubs_epi16(_mm256_shuffle_epi8(both, Load256(arrays.mask[0] + 16 * g)),
                             Load256(arrays.weights + 16 * g)),
        2);
    const __m256i b = _mm256_srli_epi16(
        _mm256_maddubs_epi16(_mm256_shuffle_epi8(both, Load256(arrays.mask[0] + 16 * g + 32)),
                             Load256(arrays.weights + 16 * g + 32)),
        2);
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), packed);
  }
  if (8 * g < width) NarrowRowSsse3(plan, src, dst - 8 * g, g);
}

}  // namespace

// 64 samples to 32 per step: the even bytes of each 32-byte half packed back together;
// packing works within lanes, so a qword permute restores the order.
KALDRIX_AVX2 void HalveRowAvx2(const uint8_t* src, uint8_t* dst, uint32_t n) {
  const __m256i low = _mm256_set1_epi16(0x00FF);
  for (; n >= 32; n -= 32, src += 64, dst += 32) {
    const __m256i a = _mm256_and_si256(Load256(src), low);
    const __m256i b = _mm256_and_si256(Load256(src + 32), low);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst),
                        _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8));
  }
  HalveRowSse2(src, dst, n);
}

bool RowPassAvx2RunsRoutine(const RowPlan* plan) { return plan->kind == kRowPlanRoutine; }

void RowPassWithoutCodeAvx2(const RowPlan* plan, const uint8_t*, const uint8_t* src, uint8_t* dst) {
  if (plan->kind == kRowPlanRoutine) {
    ShuffleRowSsse3(plan, src, dst, 0);  // its gather plan
  } else {
    RowPassAvx2(plan, nullptr, src, dst);
  }
}

void RowPassAvx2(const RowPlan* plan, const uint8_t* routine, const uint8_t* src, uint8_t* dst) {
  switch (plan->kind) {
    case kRowPlanShuffle:
      if (plan->windows == 1) {
        ShuffleRow<1>(plan, src, dst);
      } else {
        ShuffleRow<2>(plan, src, dst);
      }
      break;
    case kRowPlanGather:
      // Its cost is the loads, one per column, which wider registers do not reduce.
      ShuffleRowSsse3(plan, src, dst, 0);
      break;
    case kRowPlanNarrow:
      NarrowRow(plan, src, dst);
      break;
    case kRowPlanCopy:
      CopyRowAvx2(src, dst, plan->width);
      break;
    case kRowPlanHalve:
      HalveRowAvx2(src, dst, plan->width);
      break;
    case kRowPlanDouble:
      DoubleRowAvx2(src, dst, DoubledBlends(plan->srcWidth), plan->srcWidth);
      break;
    default:
      RunRowRoutine(src, dst, routine);
      break;
  }
}

}  // namespace kaldrix
