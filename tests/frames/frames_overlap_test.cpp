// The overlap rule at the far end of the strides the plane checks accept: rows that span
// nearly PTRDIFF_MAX, where offsets between rows no longer fit a signed word. Planes are
// described at made-up addresses (nothing is read or written when a call is refused),
// and every answer is compared with an exact row-by-row check in a wider integer.
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdio.h>

#include <random>

#include "frames/frame_checks.h"
#include "kaldrix.h"
#include "support/case_count.h"

namespace {

// Wide enough for any address plus any row offset the checks accept: 64 bits hold the
// products of a 32-bit build, a 64-bit build needs 128.
#if UINTPTR_MAX > 0xFFFFFFFFu
using Wide = unsigned __int128;
#else
using Wide = uint64_t;
#endif

const uintptr_t kPtrdiffMax = static_cast<uintptr_t>(PTRDIFF_MAX);

struct Rows {
  uintptr_t data;
  ptrdiff_t stride;
  int32_t width, height, channels;
};

uintptr_t Step(const Rows& p) {
  return p.stride < 0 ? uintptr_t(0) - static_cast<uintptr_t>(p.stride)
                      : static_cast<uintptr_t>(p.stride);
}

// The address of row r, in the wide integer: below data for an upward plane.
Wide RowAt(const Rows& p, int32_t r) {
  const Wide offset = Wide(r) * Step(p);
  return p.stride < 0 ? Wide(p.data) - offset : Wide(p.data) + offset;
}

// The definition itself: some pair of rows shares a byte.
bool Overlaps(const Rows& a, const Rows& b) {
  const Wide la = Wide(a.width) * Wide(a.channels), lb = Wide(b.width) * Wide(b.channels);
  for (int32_t r = 0; r < a.height; ++r) {
    for (int32_t q = 0; q < b.height; ++q) {
      const Wide x = RowAt(a, r), y = RowAt(b, q);
      if (x < y + lb && y < x + la) return true;
    }
  }
  return false;
}

kaldrix_src_plane Src(const Rows& p) {
  return {reinterpret_cast<const uint8_t*>(p.data), p.stride, p.width, p.height, p.channels};
}
kaldrix_dst_plane Dst(const Rows& p) {
  return {reinterpret_cast<uint8_t*>(p.data), p.stride, p.width, p.height, p.channels};
}

// The status CheckOverlap gives for a destination and a source, and for the same two the
// other way round (the check orders the planes by their rows, so both orders matter).
void ExpectOverlap(const Rows& dst, const Rows& src, bool overlap, const char* what) {
  const kaldrix_src_plane s[2] = {Src(src), Src(dst)};
  const kaldrix_dst_plane d[2] = {Dst(dst), Dst(src)};
  const kaldrix_status want = overlap ? KALDRIX_ERROR_OVERLAP : KALDRIX_OK;
  ASSERT_EQ(kaldrix::CheckPlaneFields(s, d, 1), KALDRIX_OK) << what;
  ASSERT_EQ(kaldrix::CheckPlaneFields(s + 1, d + 1, 1), KALDRIX_OK) << what;
  EXPECT_EQ(kaldrix::CheckOverlap(s, d, 1), want) << what;
  EXPECT_EQ(kaldrix::CheckOverlap(s + 1, d + 1, 1), want) << what << ", the other way round";
}

// A destination whose three rows lie 2^(bits - 2) apart, downward from near the top of
// the address space, and a source row that covers bytes 8..63 of its highest row: the
// distance from the lowest row to the end of the source no longer fits a ptrdiff_t. Half
// that stride leaves room and was always refused.
TEST(FramesOverlap, RowsSpanningNearlyPtrdiffMax) {
  const int bits = int(sizeof(uintptr_t)) * 8;
  const uintptr_t top = uintptr_t(0xA) << (bits - 4);
  const uintptr_t quarter = uintptr_t(1) << (bits - 2);
  struct Case {
    const char* what;
    ptrdiff_t dstStride;
    int32_t srcWidth;
    uintptr_t srcOffset;
    bool overlap;
  } cases[] = {
      {"a source inside the highest row", -ptrdiff_t(quarter - 256), 600, 8, true},
      {"the same with half the stride", -ptrdiff_t(quarter / 2), 600, 8, true},
      {"a source from the highest row's last byte", -ptrdiff_t(quarter - 256), 600, 63, true},
      {"a source just past the highest row", -ptrdiff_t(quarter - 256), 600, 64, false},
  };
  for (const Case& c : cases) {
    const Rows dst = {top, c.dstStride, 64, 3, 1};
    const Rows src = {top + c.srcOffset, 4096, c.srcWidth, 1, 1};
    ASSERT_EQ(Overlaps(dst, src), c.overlap) << c.what;
    ExpectOverlap(dst, src, c.overlap, c.what);
  }
  // Through the interface too: refused before any of those addresses is touched.
  kaldrix_scaler* scaler = nullptr;
  ASSERT_EQ(kaldrix_scaler_create(&scaler, 1), KALDRIX_OK);
  const kaldrix_dst_plane d = Dst({top, -ptrdiff_t(quarter - 256), 64, 3, 1});
  const kaldrix_src_plane s = Src({top + 8, 4096, 600, 1, 1});
  EXPECT_EQ(kaldrix_scale(scaler, &s, &d, 1), KALDRIX_ERROR_OVERLAP);
  kaldrix_scaler_destroy(scaler);
}

// Random pairs that the plane checks accept, with strides from the largest a plane of its
// height may have down to a packed row, placed so that a row of one comes within a few
// bytes of a row of the other (where an off-by-one or a wrapped offset shows), half of
// them sharing one stride (the fields of a frame). Each against the row-by-row definition.
TEST(FramesOverlap, AgreesWithAnExactRowCheckOverTheWholeRange) {
  std::mt19937_64 rng(628);
  auto below = [&rng](Wide n) { return n == 0 ? Wide(0) : Wide(rng()) % n; };
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  // A step for a plane of `rows` rows of `rowBytes`: the most the extent rule allows, a
  // little less, a power of two, or a short padding.
  auto step = [&](uintptr_t rowBytes, int32_t rows) -> uintptr_t {
    const uintptr_t most = rows > 1 ? (kPtrdiffMax - rowBytes) / uintptr_t(rows - 1) : kPtrdiffMax;
    switch (pick(0, 4)) {
      case 0:
        return most;
      case 1: {
        const uintptr_t room = most - rowBytes;
        return most - uintptr_t(below(room < 300 ? room : 300));
      }
      case 2: {
        uintptr_t p = uintptr_t(1) << pick(10, int(sizeof(uintptr_t)) * 8 - 2);
        while (p > most) p >>= 1;
        return p < rowBytes ? rowBytes : p;
      }
      case 3:
        return rowBytes + uintptr_t(pick(0, 40));
      default:
        return rowBytes + uintptr_t(below(Wide(most - rowBytes) + 1));
    }
  };
  int overlaps = 0, apart = 0;
  for (int iter = 0, n = CaseCount(200000); iter < n; ++iter) {
    Rows dst, src;
    dst.channels = src.channels = pick(1, 4);
    dst.width = pick(1, 700);
    src.width = pick(1, 700);
    dst.height = pick(1, 6);
    src.height = pick(1, 6);
    const uintptr_t dRow = uintptr_t(dst.width) * uintptr_t(dst.channels);
    const uintptr_t sRow = uintptr_t(src.width) * uintptr_t(src.channels);
    const uintptr_t dStep = step(dRow, dst.height);
    uintptr_t sStep = step(sRow, src.height);
    if (pick(0, 1) && dStep >= sRow &&
        (src.height == 1 || dStep <= (kPtrdiffMax - sRow) / uintptr_t(src.height - 1))) {
      sStep = dStep;
    }
    dst.stride = pick(0, 1) ? -ptrdiff_t(dStep) : ptrdiff_t(dStep);
    src.stride = pick(0, 1) ? -ptrdiff_t(sStep) : ptrdiff_t(sStep);
    // The destination anywhere its bytes have addresses; a source row a few bytes from
    // a destination row.
    const Wide dSpan = Wide(dst.height - 1) * dStep, sSpan = Wide(src.height - 1) * sStep;
    const Wide dLow = 1 + below(Wide(UINTPTR_MAX) - dSpan - dRow);  // never null
    dst.data = uintptr_t(dst.stride < 0 ? dLow + dSpan : dLow);
    const Wide meet = RowAt(dst, pick(0, dst.height - 1)) + dRow;
    const int32_t srcRow = pick(0, src.height - 1);
    const Wide shift = Wide(pick(0, 2 * int(dRow + sRow) + 4));
    if (meet < shift) continue;
    const Wide at = meet - shift;  // where that source row starts
    const Wide rowOffset = Wide(srcRow) * sStep;
    const Wide sLow = src.stride < 0 ? at - sSpan + rowOffset : at - rowOffset;
    if ((src.stride < 0 ? at + rowOffset < sSpan : at < rowOffset) ||
        sLow + sSpan + sRow > Wide(UINTPTR_MAX)) {
      continue;  // past either end of the address space: refused before the overlap check
    }
    src.data = uintptr_t(src.stride < 0 ? sLow + sSpan : sLow);
    if (src.data == 0) continue;
    const bool overlap = Overlaps(dst, src);
    (overlap ? overlaps : apart)++;
    ExpectOverlap(dst, src, overlap, "random pair");
    if (::testing::Test::HasFailure()) {
      FAIL() << "case " << iter << ": dst " << dst.data << " " << dst.stride << " " << dst.width
             << "x" << dst.height << "x" << dst.channels << ", src " << src.data << " "
             << src.stride << " " << src.width << "x" << src.height;
    }
  }
  printf("%d overlapping, %d apart\n", overlaps, apart);
  // Both answers are common, or the placement has stopped reaching the edges.
  EXPECT_GT(overlaps, CaseCount(200000) / 5);
  EXPECT_GT(apart, CaseCount(200000) / 5);
}

}  // namespace
