// The last bytes of a row on the levels that work 16 or 32 bytes at a time. These never
// read or write past the row: the destination is written exactly once, and the row
// buffers they read from may end where a caller's memory does.
#pragma once

#include <emmintrin.h>
#include <stdint.h>

#include "dispatch/level_targets.h"

namespace kaldrix {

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

// Exactly n bytes (n < 16) from src into the low bytes of a value; the rest are 0. In at
// most four loads of 8, 4, 2 and 1 bytes, none past src + n: a short row costs a few
// instructions, not a loop per byte.
KALDRIX_SSE2 inline __m128i LoadFirstBytes(const uint8_t* src, uint32_t n) {
  __m128i head = _mm_setzero_si128();
  if (n & 8) {
    head = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src));
    src += 8;
  }
  uint32_t word = 0;
  uint32_t rest = 0;
  if (n & 4) {
    __builtin_memcpy(&word, src, 4);
    src += 4;
  }
  if (n & 2) {
    uint16_t pair;
    __builtin_memcpy(&pair, src, 2);
    rest = pair;
    src += 2;
  }
  if (n & 1) rest |= uint32_t{*src} << (n & 2 ? 16 : 0);
  const __m128i tail =
      n & 4 ? _mm_set_epi32(0, 0, static_cast<int32_t>(rest), static_cast<int32_t>(word))
            : _mm_cvtsi32_si128(static_cast<int32_t>(rest));
  return n & 8 ? _mm_unpacklo_epi64(head, tail) : tail;
}

// Exactly n bytes (n < 16) from src to dst, in at most four moves, each byte once.
KALDRIX_SSE2 inline void CopyFirstBytes(const uint8_t* src, uint8_t* dst, uint32_t n) {
  if (n & 8) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst),
                     _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src)));
    src += 8;
    dst += 8;
  }
  if (n & 4) {
    uint32_t word;
    __builtin_memcpy(&word, src, 4);
    __builtin_memcpy(dst, &word, 4);
    src += 4;
    dst += 4;
  }
  if (n & 2) {
    uint16_t pair;
    __builtin_memcpy(&pair, src, 2);
    __builtin_memcpy(dst, &pair, 2);
    src += 2;
    dst += 2;
  }
  if (n & 1) *dst = *src;
}

}  // namespace kaldrix
