// Placement of the current, next and blend rows in a plane's scratch block.
#include "interface/row_buffers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

using namespace kaldrix;

namespace {

struct Offsets {
  uint64_t current, next, blend;
  bool operator==(const Offsets& o) const {
    return current == o.current && next == o.next && blend == o.blend;
  }
};

void PrintTo(const Offsets& o, std::ostream* os) {
  *os << "{" << o.current << ", " << o.next << ", " << o.blend << "}";
}

// Block addresses are only computed with, never dereferenced, so any base will do; this
// one is a multiple of 8 (and of 4096).
const uintptr_t kBase = 0x10000000;

Offsets Layout(uintptr_t block, uint32_t width) {
  const RowBuffers b = LayOutRowBuffers(reinterpret_cast<uint8_t*>(block), width);
  return Offsets{reinterpret_cast<uintptr_t>(b.current) - block,
                 reinterpret_cast<uintptr_t>(b.next) - block,
                 reinterpret_cast<uintptr_t>(b.blend) - block};
}

// Rows on 8-byte boundaries, at a stride of W rounded up to 8, when that fits in 4 x W
// bytes with the cost of aligning the start counted as a whole group whenever the block
// is off a boundary; otherwise back to back from the block's first byte.
Offsets Expected(uintptr_t block, uint32_t width) {
  const uint64_t r = (uint64_t{width} + 7) / 8 * 8;
  const uint64_t lead = (8 - block % 8) % 8;
  const uint64_t s = block % 8 == 0 ? 0 : 8;
  if (2 * r + width + s <= 4 * uint64_t{width}) {
    return Offsets{lead, lead + r, lead + 2 * r};
  }
  return Offsets{0, width, 2 * uint64_t{width}};
}

TEST(RowBuffers, KnownLayouts) {
  struct Case {
    uintptr_t misalignment;
    uint32_t width;
    Offsets offsets;
  };
  const Case cases[] = {
      {0, 16, {0, 16, 32}}, {0, 8, {0, 8, 16}},   {0, 6, {0, 8, 16}},
      {0, 5, {0, 5, 10}},   {0, 10, {0, 10, 20}},  // 2 x 16 + 10 = 42 > 40
      {4, 16, {4, 20, 36}}, {4, 12, {0, 12, 24}},  // 2 x 16 + 12 + 8 = 52 > 48
      {0, 11, {0, 16, 32}}, {1, 24, {7, 31, 55}}, {7, 19, {1, 25, 49}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Layout(kBase + c.misalignment, c.width), c.offsets)
        << "B mod 8 = " << c.misalignment << ", width " << c.width;
  }
}

// Which widths get the packed layout: 1-5, 9 and 10 on a boundary; 1-7, 9-13, 17 and 18
// off one, whatever the misalignment.
TEST(RowBuffers, PackedWidths) {
  const std::set<uint32_t> alignedBlock = {1, 2, 3, 4, 5, 9, 10};
  const std::set<uint32_t> offBoundary = {1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 17, 18};
  for (uintptr_t mis = 0; mis < 8; ++mis) {
    const std::set<uint32_t>& packed = mis == 0 ? alignedBlock : offBoundary;
    for (uint32_t w = 1; w <= 4096; ++w) {
      // A width that is a multiple of 8 on a boundary looks the same either way.
      if (mis == 0 && w % 8 == 0) continue;
      const bool isPacked = Layout(kBase + mis, w) == Offsets{0, w, 2 * uint64_t{w}};
      EXPECT_EQ(isPacked, packed.count(w) == 1) << "B mod 8 = " << mis << ", width " << w;
    }
  }
}

// Every width and misalignment against the rule, and what the vertical pass relies on:
// the rows do not overlap, lie within the first 4 x W bytes, start on a boundary in the
// aligned layout, and the kernels' whole-group reads of any row (up to 7 bytes past it)
// stay inside a block of 4 x W + 8 bytes, the smallest the library allocates for W.
TEST(RowBuffers, RuleAndFootprint) {
  std::vector<uint32_t> widths;
  for (uint32_t w = 1; w <= 2048; ++w) widths.push_back(w);
  for (uint32_t w : {65535u, 65536u, 1000003u, (1u << 27) + 5, (1u << 28) - 1}) widths.push_back(w);
  for (uintptr_t mis = 0; mis < 8; ++mis) {
    const uintptr_t block = kBase + mis;
    for (uint32_t w : widths) {
      const Offsets o = Layout(block, w);
      ASSERT_EQ(o, Expected(block, w)) << "B mod 8 = " << mis << ", width " << w;
      const uint64_t rows[] = {o.current, o.next, o.blend};
      for (int i = 0; i < 3; ++i) {
        ASSERT_LE(rows[i] + w, 4 * uint64_t{w}) << mis << " " << w;
        const uint64_t groupEnd = rows[i] + (uint64_t{w} + 7) / 8 * 8;
        ASSERT_LE(groupEnd, 4 * uint64_t{w} + 8) << mis << " " << w;
        for (int j = i + 1; j < 3; ++j) {
          ASSERT_TRUE(rows[i] + w <= rows[j] || rows[j] + w <= rows[i]) << mis << " " << w;
        }
      }
      if (w >= 19) {
        // Wide enough for the aligned layout at any misalignment.
        for (uint64_t r : rows) ASSERT_EQ((block + r) % 8, 0u) << mis << " " << w;
      }
    }
  }
}

}  // namespace
