#include "frames/frame_checks.h"

#include <stddef.h>

#include "interface/prepare_plane.h"

namespace kaldrix {

namespace {

// A plane's bytes as rows of `rowBytes` from `first`, `step` apart, upward strides turned
// around so that step >= 0 (the same set of bytes).
struct ByteRows {
  uintptr_t first;
  uintptr_t step;
  uintptr_t rowBytes;
  uintptr_t rows;
  uintptr_t End() const { return first + (rows - 1) * step + rowBytes; }  // one past the last
};

uintptr_t Magnitude(ptrdiff_t stride) {
  return stride < 0 ? uintptr_t(0) - static_cast<uintptr_t>(stride)
                    : static_cast<uintptr_t>(stride);
}

// True when every byte of the plane has an address, and every offset from its first row
// fits a ptrdiff_t, as the driver's pointer arithmetic needs.
bool ExtentFits(uintptr_t data, ptrdiff_t stride, uintptr_t rowBytes, uintptr_t rows) {
  const uintptr_t step = Magnitude(stride);
  const uintptr_t limit = static_cast<uintptr_t>(PTRDIFF_MAX);
  if (rows > 1 && step > (limit - rowBytes) / (rows - 1)) return false;
  const uintptr_t span = (rows - 1) * step;  // from the lowest row's start to the highest's
  if (stride < 0) return data >= span && data - span <= UINTPTR_MAX - (span + rowBytes);
  return data <= UINTPTR_MAX - (span + rowBytes);
}

// Bytes of one value of a plane's samples.
inline int64_t ValueBytes(const kaldrix_src_plane&) { return 1; }
inline int64_t ValueBytes(const kaldrix_dst_plane&) { return 1; }
inline int64_t ValueBytes(const kaldrix_src_plane16&) { return 2; }
inline int64_t ValueBytes(const kaldrix_dst_plane16&) { return 2; }

template <typename Plane>
kaldrix_status CheckPlane(const Plane& p) {
  const int64_t size = ValueBytes(p);
  const int64_t rowBytes = int64_t{p.width} * p.channels * size;
  // 16-bit values are read and written whole, so every row starts 2-byte aligned.
  if (size > 1 && ((reinterpret_cast<uintptr_t>(p.data) | static_cast<uintptr_t>(p.stride)) &
                   static_cast<uintptr_t>(size - 1)) != 0) {
    return KALDRIX_ERROR_STRIDE;
  }
  if (static_cast<uint64_t>(rowBytes) > Magnitude(p.stride)) return KALDRIX_ERROR_STRIDE;
  if (!ExtentFits(reinterpret_cast<uintptr_t>(p.data), p.stride, static_cast<uintptr_t>(rowBytes),
                  static_cast<uintptr_t>(p.height))) {
    return KALDRIX_ERROR_STRIDE;
  }
  return KALDRIX_OK;
}

kaldrix_status LowestFailure(kaldrix_status a, kaldrix_status b) {
  if (a == KALDRIX_OK) return b;
  if (b == KALDRIX_OK) return a;
  return a < b ? a : b;
}

template <typename Src, typename Dst>
kaldrix_status CheckPair(const Src& s, const Dst& d) {
  if (!s.data || !d.data) return KALDRIX_ERROR_NULL;
  if (s.channels < 1 || s.channels > 4 || d.channels != s.channels) return KALDRIX_ERROR_PLANES;
  if (s.width <= 0 || s.height <= 0 || d.width <= 0 || d.height <= 0 ||
      !PlaneGeometrySupported(s.width, s.height, d.width, d.height)) {
    return KALDRIX_ERROR_SIZE;
  }
  return LowestFailure(CheckPlane(s), CheckPlane(d));
}

template <typename Plane>
ByteRows RowsOf(const Plane& p) {
  const uintptr_t step = Magnitude(p.stride);
  const uintptr_t rows = static_cast<uintptr_t>(p.height);
  uintptr_t first = reinterpret_cast<uintptr_t>(p.data);
  if (p.stride < 0) first -= (rows - 1) * step;
  return ByteRows{first, rows > 1 ? step : 0,
                  static_cast<uintptr_t>(p.width) * static_cast<uintptr_t>(p.channels) *
                      static_cast<uintptr_t>(ValueBytes(p)),
                  rows};
}

// True when some row of b shares a byte with some row of a. Everything is worked out in
// unsigned offsets that stay within the two planes' extents, which ExtentFits has bounded,
// so nothing wraps however close a plane's span comes to PTRDIFF_MAX.
bool RowsOverlap(ByteRows a, ByteRows b) {
  if (a.End() <= b.first || b.End() <= a.first) return false;
  if (a.rows > b.rows) {
    ByteRows t = a;
    a = b;
    b = t;
  }
  if (b.rows == 1 || b.step == 0) {
    // b is one run of bytes: a row of a meets it unless it ends before or starts after.
    for (uintptr_t r = 0; r < a.rows; ++r) {
      const uintptr_t start = a.first + r * a.step;
      if (start < b.first + b.rowBytes && start + a.rowBytes > b.first) return true;
    }
    return false;
  }
  if (a.step == b.step) {
    // With one step s for both, row q of the plane that starts higher (by d bytes) meets
    // row r of the other when d + (q - r) * s lies strictly between -rowBytes(higher) and
    // rowBytes(lower). No row is longer than s, so only r - q = d / s (the higher plane's row
    // starting within a row of the lower) or d / s + 1 (the higher row starting before
    // and reaching into the next lower row) can; either needs that many rows below. This
    // is how a frame's two fields, or two sub-rectangles of one picture, are told apart at
    // once.
    const ByteRows& low = a.first <= b.first ? a : b;
    const ByteRows& high = a.first <= b.first ? b : a;
    const uintptr_t d = high.first - low.first;
    const uintptr_t t = d / a.step;
    const uintptr_t into = d % a.step;  // where the higher plane's row 0 starts in row t
    if (into < low.rowBytes && t < low.rows) return true;
    return into != 0 && a.step - into < high.rowBytes && t + 1 < low.rows;
  }
  for (uintptr_t r = 0; r < a.rows; ++r) {
    // Rows of b that start before this row of a ends, and end after it starts: q up to
    // (end - 1 - first(b)) / step, and from the first q whose row ends past start.
    const uintptr_t start = a.first + r * a.step;
    const uintptr_t end = start + a.rowBytes;
    if (end <= b.first) continue;  // ends below b's lowest row
    uintptr_t hi = (end - 1 - b.first) / b.step;
    if (hi > b.rows - 1) hi = b.rows - 1;
    const uintptr_t lo =
        start < b.first + b.rowBytes ? 0 : (start - b.first - b.rowBytes) / b.step + 1;
    if (lo <= hi) return true;
  }
  return false;
}

template <typename Src, typename Dst>
kaldrix_status CheckFields(const Src* src, const Dst* dst, int32_t planeCount) {
  kaldrix_status status = KALDRIX_OK;
  for (int32_t p = 0; p < planeCount; ++p)
    status = LowestFailure(status, CheckPair(src[p], dst[p]));
  return status;
}

template <typename Src, typename Dst>
kaldrix_status CheckPlanesOverlap(const Src* src, const Dst* dst, int32_t planeCount) {
  for (int32_t p = 0; p < planeCount; ++p) {
    const ByteRows out = RowsOf(dst[p]);
    for (int32_t q = 0; q < planeCount; ++q) {
      if (RowsOverlap(out, RowsOf(src[q]))) return KALDRIX_ERROR_OVERLAP;
      if (q > p && RowsOverlap(out, RowsOf(dst[q]))) return KALDRIX_ERROR_OVERLAP;
    }
  }
  return KALDRIX_OK;
}

}  // namespace

kaldrix_status CheckPlaneFields(const kaldrix_src_plane* src, const kaldrix_dst_plane* dst,
                                int32_t planeCount) {
  return CheckFields(src, dst, planeCount);
}

kaldrix_status CheckOverlap(const kaldrix_src_plane* src, const kaldrix_dst_plane* dst,
                            int32_t planeCount) {
  return CheckPlanesOverlap(src, dst, planeCount);
}

kaldrix_status CheckPlaneFields(const kaldrix_src_plane16* src, const kaldrix_dst_plane16* dst,
                                int32_t planeCount) {
  return CheckFields(src, dst, planeCount);
}

kaldrix_status CheckOverlap(const kaldrix_src_plane16* src, const kaldrix_dst_plane16* dst,
                            int32_t planeCount) {
  return CheckPlanesOverlap(src, dst, planeCount);
}

}  // namespace kaldrix
