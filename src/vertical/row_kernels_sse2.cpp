// The row kernels sixteen bytes at a time. Byte for byte the MMX kernels' arithmetic:
// each operand is halved (shifted right by one within its byte) before the add, so no sum
// passes 254 and a byte add equals the MMX lane add.
#include <emmintrin.h>

#include "vertical/blend_ops_sse2.h"
#include "vertical/byte_tail.h"
#include "vertical/long_copy.h"
#include "vertical/row_kernels.h"

namespace kaldrix {

namespace {

KALDRIX_SSE2 inline __m128i Load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
KALDRIX_SSE2 inline void Store(uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Two rows of 16-byte groups, four at a time, then single groups, then the last 0..15
// bytes through a zero-padded copy: nothing past either row is read.
#define KALDRIX_WALK_ROWS(op)                             \
  for (; n >= 64; n -= 64, a += 64, b += 64, out += 64) { \
    const __m128i r0 = op(Load(a), Load(b));              \
    const __m128i r1 = op(Load(a + 16), Load(b + 16));    \
    const __m128i r2 = op(Load(a + 32), Load(b + 32));    \
    const __m128i r3 = op(Load(a + 48), Load(b + 48));    \
    Store(out, r0);                                       \
    Store(out + 16, r1);                                  \
    Store(out + 32, r2);                                  \
    Store(out + 48, r3);                                  \
  }                                                       \
  for (; n >= 16; n -= 16, a += 16, b += 16, out += 16) { \
    Store(out, op(Load(a), Load(b)));                     \
  }                                                       \
  if (n != 0) StoreFirstBytes(out, op(LoadFirstBytes(a, n), LoadFirstBytes(b, n)), n)

}  // namespace

KALDRIX_SSE2 void BlendQuarterSse2(const uint8_t* a, const uint8_t* b, uint8_t* out, uint32_t n) {
  KALDRIX_WALK_ROWS(QuarterBlend);
}

KALDRIX_SSE2 void BlendHalfSse2(const uint8_t* a, const uint8_t* b, uint8_t* out, uint32_t n) {
  KALDRIX_WALK_ROWS(HalfwayBlend);
}

KALDRIX_SSE2 void CopyRowSse2(const uint8_t* src, uint8_t* out, uint32_t n) {
  if (n >= kStringCopyBytes) {
    switch (LongCopyWayFor(n)) {
      case LongCopyWay::kStream:
        // Past the last-level cache: stores that bypass it, ordered before whatever the
        // caller stores next.
        CopyRowStreamSse2(src, out, n);
        return FinishStreamedRows();
      case LongCopyWay::kString:
        return StringCopy(src, out, n);
      case LongCopyWay::kVector:
        break;
    }
  }
  for (; n >= 64; n -= 64, src += 64, out += 64) {
    const __m128i r0 = Load(src);
    const __m128i r1 = Load(src + 16);
    const __m128i r2 = Load(src + 32);
    const __m128i r3 = Load(src + 48);
    Store(out, r0);
    Store(out + 16, r1);
    Store(out + 32, r2);
    Store(out + 48, r3);
  }
  for (; n >= 16; n -= 16, src += 16, out += 16) Store(out, Load(src));
  CopyFirstBytes(src, out, n);
}

namespace {

KALDRIX_SSE2 inline void Stream(uint8_t* p, __m128i v) {
  _mm_stream_si128(reinterpret_cast<__m128i*>(p), v);
}

// Bytes before the first cache line boundary at or after out.
inline uint32_t LineHead(const uint8_t* out) {
  return static_cast<uint32_t>(-reinterpret_cast<uintptr_t>(out) & (kStreamLineBytes - 1));
}

}  // namespace

// The streamed kernels store whole cache lines only: a line that a row shares with its
// neighbour (or with the bytes between rows) takes ordinary stores from both, so no line is
// ever written partly around the cache and partly through it.
#define KALDRIX_STREAM_ROWS(op, plain)                         \
  const uint32_t head = LineHead(out);                         \
  if (n < head + kStreamLineBytes) return plain(a, b, out, n); \
  plain(a, b, out, head);                                      \
  a += head, b += head, out += head, n -= head;                \
  for (; n >= 64; n -= 64, a += 64, b += 64, out += 64) {      \
    const __m128i r0 = op(Load(a), Load(b));                   \
    const __m128i r1 = op(Load(a + 16), Load(b + 16));         \
    const __m128i r2 = op(Load(a + 32), Load(b + 32));         \
    const __m128i r3 = op(Load(a + 48), Load(b + 48));         \
    Stream(out, r0);                                           \
    Stream(out + 16, r1);                                      \
    Stream(out + 32, r2);                                      \
    Stream(out + 48, r3);                                      \
  }                                                            \
  plain(a, b, out, n)

KALDRIX_SSE2 void BlendQuarterStreamSse2(const uint8_t* a, const uint8_t* b, uint8_t* out,
                                         uint32_t n) {
  KALDRIX_STREAM_ROWS(QuarterBlend, BlendQuarterSse2);
}

KALDRIX_SSE2 void BlendHalfStreamSse2(const uint8_t* a, const uint8_t* b, uint8_t* out,
                                      uint32_t n) {
  KALDRIX_STREAM_ROWS(HalfwayBlend, BlendHalfSse2);
}

namespace {

// The copy in the blends' shape: the second row is not read.
KALDRIX_SSE2 inline __m128i First(__m128i a, __m128i) { return a; }
KALDRIX_SSE2 inline void CopyOfFirst(const uint8_t* a, const uint8_t*, uint8_t* out, uint32_t n) {
  CopyRowSse2(a, out, n);
}

}  // namespace

KALDRIX_SSE2 void CopyRowStreamSse2(const uint8_t* src, uint8_t* out, uint32_t n) {
  const uint8_t* a = src;
  const uint8_t* b = src;
  KALDRIX_STREAM_ROWS(First, CopyOfFirst);
}

KALDRIX_SSE2 void FinishStreamedRows() { _mm_sfence(); }

// Asks for a source row ahead of its turn, one cache line at a time. A prefetch never
// faults, but it stays inside the row anyway.
KALDRIX_SSE2 void PrefetchRowSse(const uint8_t* row, uint32_t n) {
  for (uint32_t i = 0; i < n; i += 64)
    _mm_prefetch(reinterpret_cast<const char*>(row + i), _MM_HINT_T0);
}

}  // namespace kaldrix
