// The planned row pass with SSSE3: per group of eight columns, pshufb gathers each
// column's pair from its window, pmaddubsw weighs the pair, a shift by two floors the
// quarter sum, and packuswb turns two groups' words into sixteen bytes.
#include <tmmintrin.h>

#include "horizontal/down34.h"
#include "horizontal/narrow_row.h"
#include "horizontal/row_pass.h"
#include "vertical/blend_ops_sse2.h"
#include "vertical/byte_tail.h"
#include "vertical/row_kernels.h"
#include "vertical/run_row_routine.h"

namespace kaldrix {

namespace {

KALDRIX_SSSE3 inline __m128i Load(const void* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Eight columns as eight 16-bit lanes.
template <int kWindows>
KALDRIX_SSSE3 inline __m128i WindowGroup(const RowPlanArrays& plan, const uint8_t* src,
                                         uint32_t g) {
  __m128i pairs = _mm_shuffle_epi8(Load(src + plan.window[0][g]), Load(plan.mask[0] + 16 * g));
  if (kWindows == 2) {
    pairs = _mm_or_si128(
        pairs, _mm_shuffle_epi8(Load(src + plan.window[1][g]), Load(plan.mask[1] + 16 * g)));
  }
  return _mm_srli_epi16(_mm_maddubs_epi16(pairs, Load(plan.weights + 16 * g)), 2);
}

// Eight columns, each pair loaded on its own as one 16-bit word.
KALDRIX_SSSE3 inline __m128i GatheredGroup(const RowPlanArrays& plan, const uint8_t* src,
                                           uint32_t g) {
  int32_t at[8];
  __builtin_memcpy(at, plan.mask[0] + 16 * g, 16);
  __builtin_memcpy(at + 4, plan.mask[1] + 16 * g, 16);
  __m128i pairs = _mm_setzero_si128();
  uint16_t pair;
#define KALDRIX_PAIR(k)                    \
  __builtin_memcpy(&pair, src + at[k], 2); \
  pairs = _mm_insert_epi16(pairs, pair, k)
  KALDRIX_PAIR(0);
  KALDRIX_PAIR(1);
  KALDRIX_PAIR(2);
  KALDRIX_PAIR(3);
  KALDRIX_PAIR(4);
  KALDRIX_PAIR(5);
  KALDRIX_PAIR(6);
  KALDRIX_PAIR(7);
#undef KALDRIX_PAIR
  return _mm_srli_epi16(_mm_maddubs_epi16(pairs, Load(plan.weights + 16 * g)), 2);
}

KALDRIX_SSSE3 inline __m128i NarrowGroup(const RowPlanArrays& plan, __m128i window, uint32_t g) {
  const __m128i pairs = _mm_shuffle_epi8(window, Load(plan.mask[0] + 16 * g));
  return _mm_srli_epi16(_mm_maddubs_epi16(pairs, Load(plan.weights + 16 * g)), 2);
}

struct Gathered {
  KALDRIX_SSSE3 static __m128i Group(const RowPlanArrays& plan, const uint8_t* src, uint32_t g) {
    return GatheredGroup(plan, src, g);
  }
};

template <int kWindows>
struct Windowed {
  KALDRIX_SSSE3 static __m128i Group(const RowPlanArrays& plan, const uint8_t* src, uint32_t g) {
    return WindowGroup<kWindows>(plan, src, g);
  }
};

template <typename Groups>
KALDRIX_SSSE3 void ShuffleRow(const RowPlan* plan, const uint8_t* src, uint8_t* dst, uint32_t g) {
  const RowPlanArrays arrays = PlanArrays(plan);
  const uint32_t width = plan->width;
  dst += 8 * g;
  for (; 8 * g + 16 <= width; g += 2, dst += 16) {
    const __m128i a = Groups::Group(arrays, src, g);
    const __m128i b = Groups::Group(arrays, src, g + 1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(a, b));
  }
  if (8 * g < width) {
    __m128i a = Groups::Group(arrays, src, g);
    __m128i b = 8 * g + 8 < width ? Groups::Group(arrays, src, g + 1) : a;
    StoreFirstBytes(dst, _mm_packus_epi16(a, b), width - 8 * g);
  }
}

// The plan's first kGroups groups (whole cycles, whole two-group stores) held in
// registers and repeated with the windows moved on by the cycle's step, as the AVX2 level
// does. Returns the groups done.
template <int kGroups, int kWindows>
KALDRIX_SSSE3 uint32_t CycleRow(const RowPlan* plan, const uint8_t* src, uint8_t* dst) {
  // Fewer repeating groups than one block: nothing to do, and no block's masks to load
  // (the plan may hold fewer groups than a block).
  if (plan->cycleGroups < kGroups) return 0;
  const RowPlanArrays a = PlanArrays(plan);
  __m128i mask[2][kGroups];
  __m128i weights[kGroups];
  int32_t at[2][kGroups];
#pragma GCC unroll 16
  for (int g = 0; g < kGroups; ++g) {
#pragma GCC unroll 16
    for (int w = 0; w < kWindows; ++w) {
      mask[w][g] = Load(a.mask[w] + 16 * g);
      at[w][g] = a.window[w][g];
    }
    weights[g] = Load(a.weights + 16 * g);
  }
  const int32_t blockStep = plan->cycleStep * static_cast<int32_t>(kGroups / plan->cycle);
  const uint32_t blocks = plan->cycleGroups / kGroups;
  for (uint32_t b = 0; b < blocks; ++b, src += blockStep, dst += 8 * kGroups) {
#pragma GCC unroll 16
    for (int g = 0; g < kGroups; g += 2) {
      __m128i words[2];
#pragma GCC unroll 16
      for (int h = 0; h < 2; ++h) {
        __m128i pairs = _mm_shuffle_epi8(Load(src + at[0][g + h]), mask[0][g + h]);
        if (kWindows == 2) {
          pairs = _mm_or_si128(pairs, _mm_shuffle_epi8(Load(src + at[1][g + h]), mask[1][g + h]));
        }
        words[h] = _mm_srli_epi16(_mm_maddubs_epi16(pairs, weights[g + h]), 2);
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 8 * g),
                       _mm_packus_epi16(words[0], words[1]));
    }
  }
  return blocks * kGroups;
}

// Cycles of 1 and 2 groups repeat in blocks of two, 3 in blocks of six, 4 in blocks of four.
template <int kWindows>
KALDRIX_SSSE3 uint32_t CycleRow(const RowPlan* plan, const uint8_t* src, uint8_t* dst) {
  switch (plan->cycle) {
    case 3:
      return CycleRow<6, kWindows>(plan, src, dst);
    case 4:
      return CycleRow<4, kWindows>(plan, src, dst);
    default:
      return CycleRow<2, kWindows>(plan, src, dst);
  }
}

// Two source rows through the same plan and the blend of the two, the scaled rows never
// leaving the registers: what the direct driver otherwise does in three passes (each row
// into a row buffer, then the blend out of them) where neither row is needed again, as in
// a strong reduction. The same words, packed the same way, through the blend kernels'
// arithmetic: the same bytes.
template <typename Groups, uint32_t kWeight>
KALDRIX_SSSE3 void BlendedRow(const RowPlan* plan, const uint8_t* upper, const uint8_t* lower,
                              uint8_t* dst) {
  const RowPlanArrays arrays = PlanArrays(plan);
  const uint32_t width = plan->width;
  uint32_t g = 0;
  for (; 8 * g + 16 <= width; g += 2, dst += 16) {
    const __m128i u =
        _mm_packus_epi16(Groups::Group(arrays, upper, g), Groups::Group(arrays, upper, g + 1));
    const __m128i l =
        _mm_packus_epi16(Groups::Group(arrays, lower, g), Groups::Group(arrays, lower, g + 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), WeightedBlend<kWeight>(u, l));
  }
  if (8 * g < width) {
    const bool two = 8 * g + 8 < width;
    const __m128i ua = Groups::Group(arrays, upper, g);
    const __m128i la = Groups::Group(arrays, lower, g);
    const __m128i u = _mm_packus_epi16(ua, two ? Groups::Group(arrays, upper, g + 1) : ua);
    const __m128i l = _mm_packus_epi16(la, two ? Groups::Group(arrays, lower, g + 1) : la);
    StoreFirstBytes(dst, WeightedBlend<kWeight>(u, l), width - 8 * g);
  }
}

template <typename Groups>
KALDRIX_SSSE3 void BlendedRow(const RowPlan* plan, const uint8_t* upper, const uint8_t* lower,
                              uint32_t weight, uint8_t* dst) {
  switch (weight) {
    case 1:
      return BlendedRow<Groups, 1>(plan, upper, lower, dst);
    case 2:
      return BlendedRow<Groups, 2>(plan, upper, lower, dst);
    default:
      return BlendedRow<Groups, 3>(plan, upper, lower, dst);
  }
}

}  // namespace

bool BlendedRowPassSsse3(const RowPlan* plan, const uint8_t* upper, const uint8_t* lower,
                         uint32_t weight, uint8_t* dst) {
  if (plan->kind != kRowPlanGather) return false;
  BlendedRow<Gathered>(plan, upper, lower, weight, dst);
  return true;
}

bool BlendedRowPassWithoutCodeSsse3(const RowPlan* plan, const uint8_t* upper, const uint8_t* lower,
                                    uint32_t weight, uint8_t* dst) {
  if (plan->kind != kRowPlanGather && plan->kind != kRowPlanRoutine) return false;
  BlendedRow<Gathered>(plan, upper, lower, weight, dst);  // a routine's plan: its gather plan
  return true;
}

KALDRIX_SSSE3 void NarrowRowSsse3(const RowPlan* plan, const uint8_t* src, uint8_t* dst,
                                  uint32_t g) {
  const RowPlanArrays arrays = PlanArrays(plan);
  const __m128i window = NarrowWindow(plan, src);
  const uint32_t width = plan->width;
  dst += 8 * g;
  for (; 8 * g + 16 <= width; g += 2, dst += 16) {
    const __m128i a = NarrowGroup(arrays, window, g);
    const __m128i b = NarrowGroup(arrays, window, g + 1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(a, b));
  }
  if (8 * g < width) {
    const __m128i a = NarrowGroup(arrays, window, g);
    const __m128i b = 8 * g + 8 < width ? NarrowGroup(arrays, window, g + 1) : a;
    StoreFirstBytes(dst, _mm_packus_epi16(a, b), width - 8 * g);
  }
}

KALDRIX_SSSE3 void ShuffleRowSsse3(const RowPlan* plan, const uint8_t* src, uint8_t* dst,
                                   uint32_t firstGroup) {
  // A plan the routine beats holds a gather plan too, for planes that may not run it.
  if (plan->kind == kRowPlanGather || plan->kind == kRowPlanRoutine) {
    ShuffleRow<Gathered>(plan, src, dst, firstGroup);
  } else if (firstGroup == 0 && plan->down34Blocks != 0) {
    Down34RowSsse3(src, dst, plan->down34Blocks);
    ShuffleRowSsse3(plan, src, dst, 3 * plan->down34Blocks);
  } else if (plan->windows == 1) {
    if (firstGroup == 0 && plan->cycle != 0) firstGroup = CycleRow<1>(plan, src, dst);
    ShuffleRow<Windowed<1>>(plan, src, dst, firstGroup);
  } else {
    if (firstGroup == 0 && plan->cycle != 0) firstGroup = CycleRow<2>(plan, src, dst);
    ShuffleRow<Windowed<2>>(plan, src, dst, firstGroup);
  }
}

void RowPassSsse3(const RowPlan* plan, const uint8_t* routine, const uint8_t* src, uint8_t* dst) {
  if (plan->kind == kRowPlanShuffle || plan->kind == kRowPlanGather) {
    ShuffleRowSsse3(plan, src, dst, 0);
  } else if (plan->kind == kRowPlanNarrow) {
    NarrowRowSsse3(plan, src, dst, 0);
  } else {
    RowPassSse2(plan, routine, src, dst);
  }
}

// Every kind but the routine's has a kernel here or at SSE2.
bool RowPassSsse3RunsRoutine(const RowPlan* plan) { return plan->kind == kRowPlanRoutine; }

void RowPassWithoutCodeSsse3(const RowPlan* plan, const uint8_t*, const uint8_t* src,
                             uint8_t* dst) {
  if (plan->kind == kRowPlanRoutine) {
    ShuffleRowSsse3(plan, src, dst, 0);  // its gather plan
  } else {
    RowPassSsse3(plan, nullptr, src, dst);
  }
}

}  // namespace kaldrix
