// BuildTapTable against the closed form q = floor(j * 4S / D), over both walks and the
// boundary between them, with the table placed against guard pages so that a single
// entry written outside [0, D) faults.
#include "tables/tap_table.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/case_count.h"
#include "support/guarded_buffer.h"
#include "support/reference_model.h"

using namespace kaldrix;

namespace {

// The closed form in 64 bits, written separately from the reference model so that the
// two oracles can disagree with each other too.
uint32_t ClosedFormEntry(int64_t j, int64_t s, int64_t d, int64_t stride) {
  const int64_t q = j * 4 * s / d;
  const int64_t index = q >> 2;
  const int64_t weight = index == s - 1 ? 0 : (q & 3);
  return static_cast<uint32_t>(index * stride) | static_cast<uint32_t>(weight << 30);
}

// Builds the table into memory that ends (or begins) at a no-access page.
std::vector<uint32_t> Build(int32_t s, int32_t d, int32_t stride,
                            GuardedBuffer::Placement placement) {
  GuardedBuffer buffer(static_cast<size_t>(d) * sizeof(TapEntry), placement);
  TapEntry* table = reinterpret_cast<TapEntry*>(buffer.data());
  for (int32_t j = 0; j < d; ++j) table[j] = 0xDEADBEEFu;
  BuildTapTable(s, d, stride, table);
  return std::vector<uint32_t>(table, table + d);
}

// Every entry, checked against both closed forms; the first mismatch is reported.
::testing::AssertionResult MatchesClosedForm(int32_t s, int32_t d, int32_t stride,
                                             GuardedBuffer::Placement placement) {
  const std::vector<uint32_t> got = Build(s, d, stride, placement);
  const std::vector<uint32_t> model = ref::PackedTaps(s, d, stride);
  for (int32_t j = 0; j < d; ++j) {
    const uint32_t want = ClosedFormEntry(j, s, d, stride);
    if (model[j] != want) {
      return ::testing::AssertionFailure()
             << "oracles disagree at S=" << s << " D=" << d << " j=" << j;
    }
    if (got[j] != want) {
      return ::testing::AssertionFailure()
             << "S=" << s << " D=" << d << " stride=" << stride << " entry " << j << ": got "
             << (got[j] & 0x3FFFFFFF) << "." << (got[j] >> 30) << " want " << (want & 0x3FFFFFFF)
             << "." << (want >> 30);
    }
  }
  return ::testing::AssertionSuccess();
}

// Entries written as index.weight (stride 1), the way tables are written by hand.
std::string Render(const std::vector<uint32_t>& table) {
  std::string out;
  for (uint32_t e : table) {
    if (!out.empty()) out += ' ';
    out += std::to_string(e & 0x3FFFFFFF) + "." + std::to_string(e >> 30);
  }
  return out;
}

struct Example {
  int32_t s;
  int32_t d;
  const char* entries;
};

TEST(TapTable, KnownTables) {
  const Example examples[] = {
      {2, 3, "0.0 0.2 1.0"},
      {10, 4, "0.0 2.2 5.0 7.2"},
      {10, 3, "0.0 3.1 6.2"},
      {4, 10, "0.0 0.1 0.3 1.0 1.2 2.0 2.1 2.3 3.0 3.0"},
      {3, 12, "0.0 0.1 0.2 0.3 1.0 1.1 1.2 1.3 2.0 2.0 2.0 2.0"},
      {3, 13, "0.0 0.0 0.1 0.2 0.3 1.0 1.1 1.2 1.3 2.0 2.0 2.0 2.0"},
      {1, 5, "0.0 0.0 0.0 0.0 0.0"},
      {1, 1, "0.0"},
      {5, 4, "0.0 1.1 2.2 3.3"},
  };
  for (const Example& e : examples) {
    EXPECT_EQ(Render(Build(e.s, e.d, 1, GuardedBuffer::kGuardAfter)), e.entries)
        << "S=" << e.s << " D=" << e.d;
  }
}

TEST(TapTable, RowTableOffsetsCountWholeSourceRows) {
  // 10 source rows of width 7 into 4 rows: offsets 0, 14, 35, 49 with weights 0, 2, 0, 2.
  const std::vector<uint32_t> rows = Build(10, 4, 7, GuardedBuffer::kGuardAfter);
  const std::vector<uint32_t> want = {0, 14 | 2u << 30, 35, 49 | 2u << 30};
  EXPECT_EQ(rows, want);

  // Same height: offsets step by exactly one row, never blended.
  const std::vector<uint32_t> same = Build(6, 6, 33, GuardedBuffer::kGuardAfter);
  for (uint32_t j = 0; j < same.size(); ++j) EXPECT_EQ(same[j], j * 33) << j;
}

// Both sides of the switch from the quarter walk to the output walk, and each side's
// neighbours, where an off-by-one in the walk choice or the remainder test shows first.
TEST(TapTable, WalkBoundary) {
  const int32_t sizes = CaseCount(300) < 30 ? 30 : 300;  // fewer under valgrind
  for (int32_t s = 1; s <= sizes; ++s) {
    for (int32_t d : {4 * s - 1, 4 * s, 4 * s + 1, 4 * s + 2}) {
      if (d < 1) continue;
      ASSERT_TRUE(MatchesClosedForm(s, d, 1, GuardedBuffer::kGuardAfter));
    }
  }
  // At D = 4S the quarter walk steps by exactly one quarter, and the last four entries
  // all sit on the last sample unblended.
  const std::vector<uint32_t> t = Build(9, 36, 1, GuardedBuffer::kGuardAfter);
  for (int j = 0; j < 32; ++j) EXPECT_EQ(t[j], static_cast<uint32_t>(j / 4) | (j % 4u) << 30);
  for (int j = 32; j < 36; ++j) EXPECT_EQ(t[j], 8u) << j;
}

TEST(TapTable, DegenerateSizes) {
  for (int32_t d : {1, 2, 3, 7, 64, 1000}) {
    // One source sample: nothing to blend toward, whatever the enlargement.
    EXPECT_EQ(Build(1, d, 5, GuardedBuffer::kGuardAfter), std::vector<uint32_t>(d, 0u)) << d;
  }
  for (int32_t s : {1, 2, 3, 1000, 100000}) {
    // One destination position: source position 0, unblended.
    EXPECT_EQ(Build(s, 1, 3, GuardedBuffer::kGuardAfter), std::vector<uint32_t>{0u}) << s;
  }
  for (int32_t s : {1, 2, 8, 9, 255, 1024}) {
    ASSERT_TRUE(MatchesClosedForm(s, s, 1, GuardedBuffer::kGuardAfter));
  }
}

// Random pairs across reduction, moderate enlargement and large enlargement, with strides
// up to the offset limit; the guard page is put before the table as often as after it.
TEST(TapTable, RandomPairsMatchClosedForm) {
  std::mt19937 rng(20261231);
  auto pick = [&](int64_t lo, int64_t hi) {
    return static_cast<int32_t>(std::uniform_int_distribution<int64_t>(lo, hi)(rng));
  };
  const int cases = CaseCount(4000);
  for (int c = 0; c < cases; ++c) {
    int32_t s = 0, d = 0;
    switch (c % 4) {
      case 0:  // reduction
        d = pick(1, 600);
        s = pick(d, 4000);
        break;
      case 1:  // enlargement up to four times: still the quarter walk
        s = pick(1, 600);
        d = pick(s, 4 * s);
        break;
      case 2:  // more than four times: the output walk
        s = pick(1, 200);
        d = pick(4 * s + 1, 40 * s + 1);
        break;
      default:  // anywhere
        s = pick(1, 3000);
        d = pick(1, 3000);
        break;
    }
    // Strides that keep (S - 1) x stride below 2^30, up to the limit itself.
    const int64_t maxStride = s == 1 ? (int64_t{1} << 28) : ((int64_t{1} << 30) - 1) / (s - 1);
    const int32_t stride = c % 3 == 0 ? 1 : pick(1, maxStride);
    const auto placement = c % 2 ? GuardedBuffer::kGuardBefore : GuardedBuffer::kGuardAfter;
    ASSERT_TRUE(MatchesClosedForm(s, d, stride, placement)) << "case " << c;
  }
}

// Sizes whose products j * 4S overflow 32 bits: the walks must not depend on them.
TEST(TapTable, LargeSizesStayExact) {
  struct Pair {
    int32_t s, d, stride;
  };
  const Pair pairs[] = {
      {1 << 20, 3, 1},              // long quarter walk, large offsets
      {(1 << 20) + 7, 1000, 1023},  // last offset just below 2^30
      {3, 1 << 20, 1 << 28},        // long output walk, offsets of whole large rows
      {1000, (1 << 18) + 1, 1 << 20},
  };
  for (const Pair& p : pairs) {
    EXPECT_TRUE(MatchesClosedForm(p.s, p.d, p.stride, GuardedBuffer::kGuardAfter));
  }
}

}  // namespace
