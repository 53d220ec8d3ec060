// MMX kernels over whole rows: blocks of 32 bytes, then groups of 8, then a tail computed
// as one whole group and written byte by byte. Each input is read up to the end of the
// group holding its last sample (up to 7 bytes past the row); exactly n output bytes are
// written. None clears the MMX state: the caller runs emms once it is done.
#pragma once

#include <stdint.h>

namespace kaldrix {

// out = half(half(U) + half(L)) + half(U): about (3U + L) / 4.
void BlendQuarter(const uint8_t* upper, const uint8_t* lower, uint8_t* out, uint32_t n);
// out = half(U) + half(L).
void BlendHalf(const uint8_t* upper, const uint8_t* lower, uint8_t* out, uint32_t n);
// out = half(half(U) + half(L)) + half(L): about (U + 3L) / 4. The adds commute, so this
// is the quarter blend with the rows' roles exchanged.
inline void BlendThreeQuarters(const uint8_t* upper, const uint8_t* lower, uint8_t* out,
                               uint32_t n) {
  BlendQuarter(lower, upper, out, n);
}
void CopyRow(const uint8_t* src, uint8_t* dst, uint32_t n);

// The same kernels on the faster levels, with the same results byte for byte. These read
// nothing past either input row (the MMX kernels read up to 7 bytes past), so they can
// also write straight into a destination row.
void BlendQuarterSse2(const uint8_t* upper, const uint8_t* lower, uint8_t* out, uint32_t n);
void BlendHalfSse2(const uint8_t* upper, const uint8_t* lower, uint8_t* out, uint32_t n);
void CopyRowSse2(const uint8_t* src, uint8_t* dst, uint32_t n);
void BlendQuarterAvx2(const uint8_t* upper, const uint8_t* lower, uint8_t* out, uint32_t n);
void BlendHalfAvx2(const uint8_t* upper, const uint8_t* lower, uint8_t* out, uint32_t n);
void CopyRowAvx2(const uint8_t* src, uint8_t* dst, uint32_t n);
// Prefetches the n bytes of a row into the cache (SSE).
void PrefetchRowSse(const uint8_t* row, uint32_t n);

// The faster levels' blends and copy again, with the bytes above but stores that stream
// around the cache, for planes that outgrow it: each whole 64-byte line of the output
// streams, the partial lines at either end take ordinary stores. Streamed stores are not
// ordered with other stores until FinishStreamedRows (an sfence) runs, which whoever
// streams calls before the rows are reported written.
const uint32_t kStreamLineBytes = 64;
void BlendQuarterStreamSse2(const uint8_t* upper, const uint8_t* lower, uint8_t* out, uint32_t n);
void BlendHalfStreamSse2(const uint8_t* upper, const uint8_t* lower, uint8_t* out, uint32_t n);
void CopyRowStreamSse2(const uint8_t* src, uint8_t* dst, uint32_t n);
void BlendQuarterStreamAvx2(const uint8_t* upper, const uint8_t* lower, uint8_t* out, uint32_t n);
void BlendHalfStreamAvx2(const uint8_t* upper, const uint8_t* lower, uint8_t* out, uint32_t n);
void CopyRowStreamAvx2(const uint8_t* src, uint8_t* dst, uint32_t n);
void FinishStreamedRows();

}  // namespace kaldrix
