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

template <typename Plane>
kaldrix_status CheckPlane(const Plane& p) {
  const int64_t rowBytes = int64_t{p.width} * p.channels;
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

kaldrix_status CheckPair(const kaldrix_src_plane& s, const kaldrix_dst_plane& d) {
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
  return ByteRows{first, rows > 1 ? step : 0, static_cast<uintptr_t>(p.width) * p.channels, rows};
}

// Floor division of a signed offset by a positive step.
intptr_t FloorDiv(intptr_t a, intptr_t b) {
  intptr_t q = a / b;
  if ((a % b != 0) && (a < 0)) --q;
  return q;
}

// True when some row of b shares a byte with some row of a. For every row of the plane
// with fewer rows, the rows of the other that could touch it form a range; any index of
// that range within the plane is a shared byte.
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
  const intptr_t step = static_cast<intptr_t>(b.step);
  if (a.step == b.step) {
    // Row q of b meets row r of a when diff + (q - r) * step lies strictly between
    // -rowBytes(b) and rowBytes(a): a range of t = q - r, met by some pair of rows when it
    // holds an integer between -(rows(a) - 1) and rows(b) - 1. This is how a frame's two
    // fields, or two sub-rectangles of one picture, are told apart at once.
    const intptr_t diff = static_cast<intptr_t>(b.first - a.first);
    intptr_t lo = FloorDiv(-static_cast<intptr_t>(b.rowBytes) - diff, step) + 1;
    intptr_t hi = FloorDiv(static_cast<intptr_t>(a.rowBytes) - diff - 1, step);
    const intptr_t least = 1 - static_cast<intptr_t>(a.rows);
    const intptr_t most = static_cast<intptr_t>(b.rows) - 1;
    if (lo < least) lo = least;
    if (hi > most) hi = most;
    return lo <= hi;
  }
  for (uintptr_t r = 0; r < a.rows; ++r) {
    // Row q of b, from base + q * step, meets [start, start + rowBytes) when
    // start - rowBytes(b) < base + q * step < start + rowBytes(a).
    const intptr_t start = static_cast<intptr_t>(a.first + r * a.step - b.first);
    intptr_t lo = FloorDiv(start - static_cast<intptr_t>(b.rowBytes), step) + 1;
    intptr_t hi = FloorDiv(start + static_cast<intptr_t>(a.rowBytes) - 1, step);
    if (lo < 0) lo = 0;
    if (hi > static_cast<intptr_t>(b.rows) - 1) hi = static_cast<intptr_t>(b.rows) - 1;
    if (lo <= hi) return true;
  }
  return false;
}

}  // namespace

kaldrix_status CheckPlaneFields(const kaldrix_src_plane* src, const kaldrix_dst_plane* dst,
                                int32_t planeCount) {
  kaldrix_status status = KALDRIX_OK;
  for (int32_t p = 0; p < planeCount; ++p)
    status = LowestFailure(status, CheckPair(src[p], dst[p]));
  return status;
}

kaldrix_status CheckOverlap(const kaldrix_src_plane* src, const kaldrix_dst_plane* dst,
                            int32_t planeCount) {
  for (int32_t p = 0; p < planeCount; ++p) {
    const ByteRows out = RowsOf(dst[p]);
    for (int32_t q = 0; q < planeCount; ++q) {
      if (RowsOverlap(out, RowsOf(src[q]))) return KALDRIX_ERROR_OVERLAP;
      if (q > p && RowsOverlap(out, RowsOf(dst[q]))) return KALDRIX_ERROR_OVERLAP;
    }
  }
  return KALDRIX_OK;
}

}  // namespace kaldrix
