// The narrow plan's window, shared by the SSSE3 and AVX2 level files alone.
#pragma once

#include <emmintrin.h>
#include <stdint.h>

#include "dispatch/level_targets.h"
#include "horizontal/row_plan.h"

namespace kaldrix {

// The narrow plan's window: the row's first and last `piece` bytes side by side.
KALDRIX_SSSE3 inline __m128i NarrowWindow(const RowPlan* plan, const uint8_t* src) {
  const uint8_t* last = src + plan->srcWidth - plan->piece;
  switch (plan->piece) {
    case 8:
      return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src)),
                                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(last)));
    case 4: {
      uint32_t a, b;
      __builtin_memcpy(&a, src, 4);
      __builtin_memcpy(&b, last, 4);
      return _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(a)),
                                _mm_cvtsi32_si128(static_cast<int>(b)));
    }
    case 2: {
      uint16_t a, b;
      __builtin_memcpy(&a, src, 2);
      __builtin_memcpy(&b, last, 2);
      return _mm_cvtsi32_si128(static_cast<int>(a | uint32_t{b} << 16));
    }
    default:
      return _mm_cvtsi32_si128(src[0]);
  }
}

}  // namespace kaldrix
