// The 3:4 kernels with SSSE3: 16 samples to 12 columns per step, two steps a block.
#include <tmmintrin.h>

#include "dispatch/level_targets.h"
#include "horizontal/down34.h"

namespace kaldrix {

namespace {

struct Constants {
  __m128i pairs;    // (4, 0), (2, 2) per 4 samples: c0 and c2
  __m128i shifted;  // (3, 1), (0, 0) on the samples one on: c1
  __m128i order;    // c0 c1 c2 of each of 4 sample groups, then 4 zero bytes
};

KALDRIX_SSSE3 inline Constants MakeConstants() {
  Constants k;
  k.pairs = _mm_set1_epi32(0x02020004);
  k.shifted = _mm_set1_epi32(0x00000103);
  // After the pack: c0 c2 of groups 0..3 in bytes 0..7, c1 of each in bytes 8, 10, 12, 14.
  k.order = _mm_setr_epi8(0, 8, 1, 2, 10, 3, 4, 12, 5, 6, 14, 7, -128, -128, -128, -128);
  return k;
}

KALDRIX_SSSE3 inline __m128i Load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The rows as values of their own: a store through a destination row may alias any
// memory, so pointers read from the caller's arrays would be read again after each store.
struct Rows {
  const uint8_t *src0, *src1, *src2, *src3;
  uint8_t *dst0, *dst1, *dst2;
};

struct Products {
  __m128i even, odd;
};

// The row's last step takes its samples one on from the first load, shifted, rather than
// read the sample after the row: the byte the shift brings in meets the weight 0 pair.
template <bool kLast>
KALDRIX_SSSE3 inline Products Multiply(const Constants& k, const uint8_t* p) {
  const __m128i v = Load(p);
  const __m128i on = kLast ? _mm_srli_si128(v, 1) : Load(p + 1);
  return Products{_mm_maddubs_epi16(v, k.pairs), _mm_maddubs_epi16(on, k.shifted)};
}

KALDRIX_SSSE3 inline __m128i Columns(const Constants& k, __m128i even, __m128i odd) {
  return _mm_shuffle_epi8(_mm_packus_epi16(even, odd), k.order);
}

// 12 bytes; every step but a row's last writes 4 more that the next step overwrites.
template <bool kLast>
KALDRIX_SSSE3 inline void Store(uint8_t* dst, __m128i v) {
  if (kLast) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), v);
    const uint32_t rest = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(v, 8)));
    __builtin_memcpy(dst + 8, &rest, 4);
  } else {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), v);
  }
}

template <bool kLast>
KALDRIX_SSSE3 inline void RowStep(const Constants& k, const uint8_t* src, uint8_t* dst) {
  const Products p = Multiply<kLast>(k, src);
  Store<kLast>(dst, Columns(k, _mm_srli_epi16(p.even, 2), _mm_srli_epi16(p.odd, 2)));
}

// As the AVX2 kernel: a column is the product shifted right by 2, half of it by 3, and
// the blends are the blend kernels' arithmetic on words.
template <bool kLast>
KALDRIX_SSSE3 inline void RowsStep(const Constants& k, const Rows& r, uint32_t at, uint32_t out) {
  const Products p0 = Multiply<kLast>(k, r.src0 + at);
  const Products p1 = Multiply<kLast>(k, r.src1 + at);
  const Products p2 = Multiply<kLast>(k, r.src2 + at);
  const Products p3 = Multiply<kLast>(k, r.src3 + at);
  Store<kLast>(r.dst0 + out, Columns(k, _mm_srli_epi16(p0.even, 2), _mm_srli_epi16(p0.odd, 2)));
  const __m128i e1 = _mm_srli_epi16(p1.even, 3), o1 = _mm_srli_epi16(p1.odd, 3);
  const __m128i e2 = _mm_srli_epi16(p2.even, 3), o2 = _mm_srli_epi16(p2.odd, 3);
  const __m128i e3 = _mm_srli_epi16(p3.even, 3), o3 = _mm_srli_epi16(p3.odd, 3);
  Store<kLast>(r.dst1 + out, Columns(k, _mm_add_epi16(_mm_srli_epi16(_mm_add_epi16(e2, e1), 1), e1),
                                     _mm_add_epi16(_mm_srli_epi16(_mm_add_epi16(o2, o1), 1), o1)));
  Store<kLast>(r.dst2 + out, Columns(k, _mm_add_epi16(e2, e3), _mm_add_epi16(o2, o3)));
}

}  // namespace

KALDRIX_SSSE3 void Down34RowSsse3(const uint8_t* src, uint8_t* dst, uint32_t blocks) {
  if (blocks == 0) return;
  const Constants k = MakeConstants();
  for (uint32_t steps = 2 * blocks; steps > 1; --steps, src += 16, dst += 12) {
    RowStep<false>(k, src, dst);
  }
  RowStep<true>(k, src, dst);
}

KALDRIX_SSSE3 void Down34RowsSsse3(const uint8_t* src, ptrdiff_t srcPitch, uint8_t* dst,
                                   ptrdiff_t dstStride, uint32_t blocks, uint32_t steps) {
  if (blocks == 0) return;
  const Constants k = MakeConstants();
  for (; steps != 0; --steps, src += 4 * srcPitch, dst += 3 * dstStride) {
    const Rows r{src, src + srcPitch,  src + 2 * srcPitch, src + 3 * srcPitch,
                 dst, dst + dstStride, dst + 2 * dstStride};
    uint32_t at = 0, out = 0;
    for (uint32_t n = 2 * blocks; n > 1; --n, at += 16, out += 12) RowsStep<false>(k, r, at, out);
    RowsStep<true>(k, r, at, out);
  }
}

}  // namespace kaldrix
