// The 3:4 kernels with AVX2: a block's 32 samples are one load, each 128-bit lane making
// 12 columns; a dword permute closes the gap between the lanes' 12 bytes.
#include <immintrin.h>

#include "dispatch/level_targets.h"
#include "horizontal/down34.h"

namespace kaldrix {

namespace {

struct Constants {
  __m256i pairs;    // (4, 0), (2, 2) per 4 samples: c0 and c2
  __m256i shifted;  // (3, 1), (0, 0) on the samples one on: c1
  __m256i order;    // per lane: c0 c1 c2 of each of 4 sample groups, then 4 zero bytes
  __m256i lanes;    // dwords 0 1 2 of lane 0, then 0 1 2 of lane 1
};

KALDRIX_AVX2 inline Constants MakeConstants() {
  Constants k;
  k.pairs = _mm256_set1_epi32(0x02020004);
  k.shifted = _mm256_set1_epi32(0x00000103);
  // After the pack a lane holds c0 c2 of groups 0..3 in bytes 0..7 and c1 of each group
  // in bytes 8, 10, 12 and 14.
  k.order = _mm256_broadcastsi128_si256(
      _mm_setr_epi8(0, 8, 1, 2, 10, 3, 4, 12, 5, 6, 14, 7, -128, -128, -128, -128));
  k.lanes = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
  return k;
}

KALDRIX_AVX2 inline __m256i Load(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// The rows as values of their own: a store through a destination row may alias any
// memory, so pointers read from the caller's arrays would be read again after each store.
struct Rows {
  const uint8_t *src0, *src1, *src2, *src3;
  uint8_t *dst0, *dst1, *dst2;
};

struct Products {
  __m256i even, odd;
};

// A block's two products: the c0/c2 words and the c1 words, each four times its column.
// The last block of a row takes its samples one on from the first load, shifted within
// each lane, rather than read the sample after the row: the byte that shift drops (and
// the zero it brings in) meet the weight 0 pair.
template <bool kLast>
KALDRIX_AVX2 inline Products Multiply(const Constants& k, const uint8_t* p) {
  const __m256i v = Load(p);
  const __m256i on = kLast ? _mm256_srli_si256(v, 1) : Load(p + 1);
  return Products{_mm256_maddubs_epi16(v, k.pairs), _mm256_maddubs_epi16(on, k.shifted)};
}

// Columns as words, in bytes: 24 bytes in order, then 8 zero bytes.
KALDRIX_AVX2 inline __m256i Columns(const Constants& k, __m256i even, __m256i odd) {
  const __m256i packed = _mm256_shuffle_epi8(_mm256_packus_epi16(even, odd), k.order);
  return _mm256_permutevar8x32_epi32(packed, k.lanes);
}

// 24 bytes; the last block of a row writes nothing past them, the others write 8 bytes
// the next block overwrites.
template <bool kLast>
KALDRIX_AVX2 inline void Store(uint8_t* dst, __m256i v) {
  if (kLast) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm256_castsi256_si128(v));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 16), _mm256_extracti128_si256(v, 1));
  } else {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), v);
  }
}

template <bool kLast>
KALDRIX_AVX2 inline void RowBlock(const Constants& k, const uint8_t* src, uint8_t* dst) {
  const Products p = Multiply<kLast>(k, src);
  Store<kLast>(dst, Columns(k, _mm256_srli_epi16(p.even, 2), _mm256_srli_epi16(p.odd, 2)));
}

// Four rows' products to three rows. A column of row r is the product shifted right by
// 2; half of it, by 3. The blends are the blend kernels' byte arithmetic on words, where
// nothing they add passes 255.
template <bool kLast>
KALDRIX_AVX2 inline void RowsBlock(const Constants& k, const Rows& r, uint32_t at, uint32_t out) {
  const Products p0 = Multiply<kLast>(k, r.src0 + at);
  const Products p1 = Multiply<kLast>(k, r.src1 + at);
  const Products p2 = Multiply<kLast>(k, r.src2 + at);
  const Products p3 = Multiply<kLast>(k, r.src3 + at);
  Store<kLast>(r.dst0 + out,
               Columns(k, _mm256_srli_epi16(p0.even, 2), _mm256_srli_epi16(p0.odd, 2)));
  const __m256i e1 = _mm256_srli_epi16(p1.even, 3), o1 = _mm256_srli_epi16(p1.odd, 3);
  const __m256i e2 = _mm256_srli_epi16(p2.even, 3), o2 = _mm256_srli_epi16(p2.odd, 3);
  const __m256i e3 = _mm256_srli_epi16(p3.even, 3), o3 = _mm256_srli_epi16(p3.odd, 3);
  const __m256i quarterEven = _mm256_add_epi16(_mm256_srli_epi16(_mm256_add_epi16(e2, e1), 1), e1);
  const __m256i quarterOdd = _mm256_add_epi16(_mm256_srli_epi16(_mm256_add_epi16(o2, o1), 1), o1);
  Store<kLast>(r.dst1 + out, Columns(k, quarterEven, quarterOdd));
  Store<kLast>(r.dst2 + out, Columns(k, _mm256_add_epi16(e2, e3), _mm256_add_epi16(o2, o3)));
}

}  // namespace

KALDRIX_AVX2 void Down34RowAvx2(const uint8_t* src, uint8_t* dst, uint32_t blocks) {
  if (blocks == 0) return;
  const Constants k = MakeConstants();
  for (; blocks > 1; --blocks, src += 32, dst += 24) RowBlock<false>(k, src, dst);
  RowBlock<true>(k, src, dst);
}

KALDRIX_AVX2 void Down34RowsAvx2(const uint8_t* src, ptrdiff_t srcPitch, uint8_t* dst,
                                 ptrdiff_t dstStride, uint32_t blocks, uint32_t steps) {
  if (blocks == 0) return;
  const Constants k = MakeConstants();
  for (; steps != 0; --steps, src += 4 * srcPitch, dst += 3 * dstStride) {
    const Rows r{src, src + srcPitch,  src + 2 * srcPitch, src + 3 * srcPitch,
                 dst, dst + dstStride, dst + 2 * dstStride};
    uint32_t at = 0, out = 0;
    for (uint32_t b = blocks; b > 1; --b, at += 32, out += 24) RowsBlock<false>(k, r, at, out);
    RowsBlock<true>(k, r, at, out);
  }
}

}  // namespace kaldrix
