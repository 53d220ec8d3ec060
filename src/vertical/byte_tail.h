// The last bytes of a row on the levels that work 16 or 32 bytes at a time. These never
// read or write past the row: the destination is written exactly once, and the row
// buffers they read from may end where a caller's memory does.
#pragma once

#include <emmintrin.h>
#include <stdint.h>

#include "dispatch/level_targets.h"

// Exactly n bytes (n < 16) of v, from its first byte on.
KALDRIX_SSE2 inline void StoreFirstBytes(uint8_t* dst, __m128i v, uint32_t n) {
  if (n & 8) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), v);
    v = _mm_srli_si128(v, 8);
    dst += 8;
  }
  uint32_t low = static_cast<uint32_t>(_mm_cvtsi128_si32(v));
  if (n & 4) {
    __builtin_memcpy(dst, &low, 4);
    low = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(v, 4)));
    dst += 4;
  }
  if (n & 2) {
    const uint16_t pair = static_cast<uint16_t>(low);
    __builtin_memcpy(dst, &pair, 2);
    low >>= 16;
    dst += 2;
  }
  if (n & 1) *dst = static_cast<uint8_t>(low);
}

// Exactly n bytes (n < 16) from src into the low bytes of a value; the rest are 0.
KALDRIX_SSE2 inline __m128i LoadFirstBytes(const uint8_t* src, uint32_t n) {
  alignas(16) uint8_t bytes[16] = {};
  for (uint32_t i = 0; i < n; ++i) bytes[i] = src[i];
  return _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
}
