// The vertical blends of the faster levels on one 16-byte value of each row, byte for byte
// the MMX kernels' arithmetic: each operand is halved (shifted right by one within its
// byte) before the add, so no sum passes 254 and a byte add equals the MMX lane add.
// Shared by the blend kernels and the row passes that blend two rows as they scale them.
#pragma once

#include <emmintrin.h>
#include <stdint.h>

#include "dispatch/level_targets.h"

namespace kaldrix {

KALDRIX_SSE2 inline __m128i HalfBytes(__m128i v) {
  return _mm_and_si128(_mm_srli_epi16(v, 1), _mm_set1_epi8(0x7F));
}

// half(half(U) + half(L)) + half(U): the row table's weight 1; weight 3 exchanges the rows.
KALDRIX_SSE2 inline __m128i QuarterBlend(__m128i u, __m128i l) {
  const __m128i hu = HalfBytes(u);
  return _mm_add_epi8(HalfBytes(_mm_add_epi8(HalfBytes(l), hu)), hu);
}

// half(U) + half(L): weight 2.
KALDRIX_SSE2 inline __m128i HalfwayBlend(__m128i u, __m128i l) {
  return _mm_add_epi8(HalfBytes(u), HalfBytes(l));
}

// The blend of weight 1, 2 or 3 of the upper row u toward the lower row l.
template <uint32_t kWeight>
KALDRIX_SSE2 inline __m128i WeightedBlend(__m128i u, __m128i l) {
  if (kWeight == 2) return HalfwayBlend(u, l);
  return kWeight == 1 ? QuarterBlend(u, l) : QuarterBlend(l, u);
}

}  // namespace kaldrix
