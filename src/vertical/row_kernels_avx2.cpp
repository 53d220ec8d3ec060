// The row kernels thirty-two bytes at a time, with the SSE2 kernels' arithmetic; the last
// 0..31 bytes go through those.
#include <immintrin.h>

#include "dispatch/level_targets.h"
#include "vertical/byte_tail.h"
#include "vertical/long_copy.h"
#include "vertical/row_kernels.h"

namespace kaldrix {

namespace {

KALDRIX_AVX2 inline __m256i Half(__m256i v) {
  return _mm256_and_si256(_mm256_srli_epi16(v, 1), _mm256_set1_epi8(0x7F));
}

KALDRIX_AVX2 inline __m256i Quarter(__m256i u, __m256i l) {
  const __m256i hu = Half(u);
  return _mm256_add_epi8(Half(_mm256_add_epi8(Half(l), hu)), hu);
}

KALDRIX_AVX2 inline __m256i Halfway(__m256i u, __m256i l) {
  return _mm256_add_epi8(Half(u), Half(l));
}

KALDRIX_AVX2 inline __m256i Load(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
KALDRIX_AVX2 inline void Store(uint8_t* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

#define KALDRIX_WALK_ROWS_AVX2(op)                        \
  for (; n >= 64; n -= 64, a += 64, b += 64, out += 64) { \
    const __m256i r0 = op(Load(a), Load(b));              \
    const __m256i r1 = op(Load(a + 32), Load(b + 32));    \
    Store(out, r0);                                       \
    Store(out + 32, r1);                                  \
  }                                                       \
  if (n >= 32) {                                          \
    Store(out, op(Load(a), Load(b)));                     \
    n -= 32, a += 32, b += 32, out += 32;                 \
  }

}  // namespace

KALDRIX_AVX2 void BlendQuarterAvx2(const uint8_t* a, const uint8_t* b, uint8_t* out, uint32_t n) {
  KALDRIX_WALK_ROWS_AVX2(Quarter);
  BlendQuarterSse2(a, b, out, n);
}

KALDRIX_AVX2 void BlendHalfAvx2(const uint8_t* a, const uint8_t* b, uint8_t* out, uint32_t n) {
  KALDRIX_WALK_ROWS_AVX2(Halfway);
  BlendHalfSse2(a, b, out, n);
}

KALDRIX_AVX2 void CopyRowAvx2(const uint8_t* src, uint8_t* out, uint32_t n) {
  const LongCopyWay way = n >= kStringCopyBytes ? LongCopyWayFor(n) : LongCopyWay::kVector;
  if (way == LongCopyWay::kString) return StringCopy(src, out, n);
  if (way == LongCopyWay::kStream) {
    // Past the last-level cache: stores that bypass it, ordered before whatever the caller
    // stores next.
    CopyRowStreamAvx2(src, out, n);
    return FinishStreamedRows();
  }
  if (n >= 256) {
    // Long runs (a whole plane at equal sizes) store on 32-byte boundaries, so no store
    // splits a cache line; the bytes before the first boundary go first, once.
    const uint32_t head = static_cast<uint32_t>(-reinterpret_cast<uintptr_t>(out) & 31);
    CopyRowSse2(src, out, head);
    src += head;
    out += head;
    n -= head;
    for (; n >= 128; n -= 128, src += 128, out += 128) {
      const __m256i r0 = Load(src);
      const __m256i r1 = Load(src + 32);
      const __m256i r2 = Load(src + 64);
      const __m256i r3 = Load(src + 96);
      __m256i* to = reinterpret_cast<__m256i*>(out);
      _mm256_store_si256(to, r0);
      _mm256_store_si256(to + 1, r1);
      _mm256_store_si256(to + 2, r2);
      _mm256_store_si256(to + 3, r3);
    }
  }
  for (; n >= 32; n -= 32, src += 32, out += 32) Store(out, Load(src));
  // The last 0..31 bytes here, without another call: a short row is mostly this.
  if (n >= 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(src)));
    n -= 16, src += 16, out += 16;
  }
  CopyFirstBytes(src, out, n);
}

namespace {

KALDRIX_AVX2 inline void Stream(uint8_t* p, __m256i v) {
  _mm256_stream_si256(reinterpret_cast<__m256i*>(p), v);
}

KALDRIX_AVX2 inline __m256i First(__m256i a, __m256i) { return a; }

}  // namespace

// As the SSE2 streamed kernels: whole cache lines streamed, two 32-byte stores each, and
// the partial lines at either end through the SSE2 kernels' ordinary stores.
#define KALDRIX_STREAM_ROWS_AVX2(op, plain)                                              \
  const uint32_t head =                                                                  \
      static_cast<uint32_t>(-reinterpret_cast<uintptr_t>(out) & (kStreamLineBytes - 1)); \
  if (n < head + kStreamLineBytes) return plain(a, b, out, n);                           \
  plain(a, b, out, head);                                                                \
  a += head, b += head, out += head, n -= head;                                          \
  for (; n >= 64; n -= 64, a += 64, b += 64, out += 64) {                                \
    const __m256i r0 = op(Load(a), Load(b));                                             \
    const __m256i r1 = op(Load(a + 32), Load(b + 32));                                   \
    Stream(out, r0);                                                                     \
    Stream(out + 32, r1);                                                                \
  }                                                                                      \
  plain(a, b, out, n)

KALDRIX_AVX2 void BlendQuarterStreamAvx2(const uint8_t* a, const uint8_t* b, uint8_t* out,
                                         uint32_t n) {
  KALDRIX_STREAM_ROWS_AVX2(Quarter, BlendQuarterSse2);
}

KALDRIX_AVX2 void BlendHalfStreamAvx2(const uint8_t* a, const uint8_t* b, uint8_t* out,
                                      uint32_t n) {
  KALDRIX_STREAM_ROWS_AVX2(Halfway, BlendHalfSse2);
}

namespace {

KALDRIX_AVX2 inline void CopyOfFirst(const uint8_t* a, const uint8_t*, uint8_t* out, uint32_t n) {
  CopyRowSse2(a, out, n);
}

}  // namespace

KALDRIX_AVX2 void CopyRowStreamAvx2(const uint8_t* src, uint8_t* out, uint32_t n) {
  const uint8_t* a = src;
  const uint8_t* b = src;
  KALDRIX_STREAM_ROWS_AVX2(First, CopyOfFirst);
}

}  // namespace kaldrix
