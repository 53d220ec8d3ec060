// Sixteen source samples to thirty-two columns per step. pavgb rounds its average up; the
// routine's average rounds down, and the two differ exactly where a + b is odd, which is
// the low bit of a ^ b. Samples and averages then interleave into the columns.
#include <emmintrin.h>

#include "dispatch/level_targets.h"
#include "horizontal/double_row.h"
#include "vertical/blend_ops_sse2.h"
#include "vertical/byte_tail.h"

namespace kaldrix {

namespace {

KALDRIX_SSE2 inline __m128i Load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
KALDRIX_SSE2 inline void Store(uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

KALDRIX_SSE2 inline __m128i FloorAverage(__m128i a, __m128i b) {
  return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}

struct Columns {
  __m128i lo, hi;  // the columns of samples 0..7 and 8..15
};

// Sixteen samples, all blended: reads the seventeenth.
KALDRIX_SSE2 inline Columns Double16(const uint8_t* src) {
  const __m128i a = Load(src);
  const __m128i avg = FloorAverage(a, Load(src + 1));
  return Columns{_mm_unpacklo_epi8(a, avg), _mm_unpackhi_epi8(a, avg)};
}

// The columns of the next min(samples, 8) samples (the rest of the value is not stored),
// the first `blended` of those blended. Only the samples a blend needs are read past the
// first: nothing past the row, whose last sample is never blended.
KALDRIX_SSE2 inline __m128i DoubleFew(const uint8_t* src, uint32_t samples, uint32_t blended) {
  const uint32_t n = samples < 8 ? samples : 8;
  const uint32_t m = blended < 8 ? blended : 8;
  const __m128i a = LoadFirstBytes(src, n);
  const __m128i b = LoadFirstBytes(src + 1, m);
  const __m128i lane = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m128i blend = _mm_cmplt_epi8(lane, _mm_set1_epi8(static_cast<char>(m)));
  const __m128i odd =
      _mm_or_si128(_mm_and_si128(blend, FloorAverage(a, b)), _mm_andnot_si128(blend, a));
  return _mm_unpacklo_epi8(a, odd);
}

// Sixteen samples, those below `blended` (counted from the first) blended. The sample
// after the last is read only where the last is blended, so a piece may end at the row's
// end. Rows of 16 samples and more end with one or two of these, the last ending with the
// row, overlapping columns already written with the same bytes: cheaper than a row's last
// few samples one load at a time.
KALDRIX_SSE2 inline Columns DoubleSixteen(const uint8_t* src, uint32_t blended) {
  const __m128i a = Load(src);
  const __m128i b = blended >= 16 ? Load(src + 1) : _mm_srli_si128(a, 1);
  const __m128i lane = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m128i blend =
      _mm_cmplt_epi8(lane, _mm_set1_epi8(static_cast<char>(blended < 16 ? blended : 16)));
  const __m128i odd =
      _mm_or_si128(_mm_and_si128(blend, FloorAverage(a, b)), _mm_andnot_si128(blend, a));
  return Columns{_mm_unpacklo_epi8(a, odd), _mm_unpackhi_epi8(a, odd)};
}

// Where the last pieces of a row of at least 16 samples start, once the whole blended
// vectors end at sample x (fewer than 32 samples before the row's end); returns how many.
inline int LastPieces(uint32_t x, uint32_t samples, uint32_t* at) {
  if (x >= samples) return 0;
  int n = 0;
  if (samples - x > 16) at[n++] = x;
  at[n++] = samples - 16;
  return n;
}

// The columns of min(samples, 8) samples.
KALDRIX_SSE2 inline void StoreFew(uint8_t* dst, __m128i v, uint32_t samples) {
  if (samples >= 8) {
    Store(dst, v);
  } else {
    StoreFirstBytes(dst, v, 2 * samples);
  }
}

inline uint32_t Less(uint32_t blended, uint32_t by) { return blended > by ? blended - by : 0; }

template <bool kLower>
KALDRIX_SSE2 inline void DoubleRows(const uint8_t* upper, const uint8_t* lower, uint8_t* blendOut,
                                    uint8_t* lowerOut, uint32_t blended, uint32_t samples) {
  uint32_t x = 0;
  for (; x + 16 <= blended; x += 16) {
    const Columns u = Double16(upper + x);
    const Columns l = Double16(lower + x);
    if (kLower) {
      Store(lowerOut + 2 * x, l.lo);
      Store(lowerOut + 2 * x + 16, l.hi);
    }
    Store(blendOut + 2 * x, HalfwayBlend(u.lo, l.lo));
    Store(blendOut + 2 * x + 16, HalfwayBlend(u.hi, l.hi));
  }
  if (samples >= 16) {
    uint32_t at[2];
    for (int i = 0, n = LastPieces(x, samples, at); i < n; ++i) {
      const Columns u = DoubleSixteen(upper + at[i], Less(blended, at[i]));
      const Columns l = DoubleSixteen(lower + at[i], Less(blended, at[i]));
      if (kLower) {
        Store(lowerOut + 2 * at[i], l.lo);
        Store(lowerOut + 2 * at[i] + 16, l.hi);
      }
      Store(blendOut + 2 * at[i], HalfwayBlend(u.lo, l.lo));
      Store(blendOut + 2 * at[i] + 16, HalfwayBlend(u.hi, l.hi));
    }
    return;
  }
  for (; x < samples; x += 8) {
    const __m128i u = DoubleFew(upper + x, samples - x, Less(blended, x));
    const __m128i l = DoubleFew(lower + x, samples - x, Less(blended, x));
    if (kLower) StoreFew(lowerOut + 2 * x, l, samples - x);
    StoreFew(blendOut + 2 * x, HalfwayBlend(u, l), samples - x);
  }
}

}  // namespace

KALDRIX_SSE2 void DoubleRowSse2(const uint8_t* src, uint8_t* dst, uint32_t blended,
                                uint32_t samples) {
  uint32_t x = 0;
  for (; x + 16 <= blended; x += 16) {
    const Columns c = Double16(src + x);
    Store(dst + 2 * x, c.lo);
    Store(dst + 2 * x + 16, c.hi);
  }
  if (samples >= 16) {
    uint32_t at[2];
    for (int i = 0, n = LastPieces(x, samples, at); i < n; ++i) {
      const Columns c = DoubleSixteen(src + at[i], Less(blended, at[i]));
      Store(dst + 2 * at[i], c.lo);
      Store(dst + 2 * at[i] + 16, c.hi);
    }
    return;
  }
  for (; x < samples; x += 8) {
    StoreFew(dst + 2 * x, DoubleFew(src + x, samples - x, Less(blended, x)), samples - x);
  }
}

KALDRIX_SSE2 void DoubleRowsSse2(const uint8_t* upper, const uint8_t* lower, uint8_t* blendOut,
                                 uint8_t* lowerOut, uint32_t blended, uint32_t samples) {
  if (lowerOut) {
    DoubleRows<true>(upper, lower, blendOut, lowerOut, blended, samples);
  } else {
    DoubleRows<false>(upper, lower, blendOut, nullptr, blended, samples);
  }
}

}  // namespace kaldrix
