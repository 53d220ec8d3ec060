// Random sequences of frames calls (8-bit and 16-bit) through the fuzz target's harness, on
// every build and platform the library ships for (under valgrind the generated code is
// watched too).
#include <gtest/gtest.h>
#include <stdio.h>

#include <random>
#include <vector>

#include "frames_harness.h"
#include "support/case_count.h"

namespace {

TEST(FramesSequences, RandomSequencesKeepTheContract) {
  std::mt19937 rng(15);
  for (int i = 0, n = CaseCount(1500); i < n; ++i) {
    std::vector<uint8_t> bytes(rng() % 200);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    ASSERT_EQ(RunFramesSequence(bytes.data(), bytes.size()), "") << "sequence " << i;
  }
}

// Sequences whose calls are built to take one plane pair through the overlap check with
// one stride for both, packed or close to PTRDIFF_MAX / (height - 1), the destination
// placed a few bytes either side of a source row: the layouts of a frame's fields, where
// rows of one meet rows of the other in every combination. Random bytes reach them rarely.
TEST(FramesSequences, SharedStridesNearAndFar) {
  std::mt19937 rng(16);
  auto byte = [&rng](int lo, int hi) {
    return static_cast<uint8_t>(std::uniform_int_distribution<int>(lo, hi)(rng));
  };
  for (int i = 0, n = CaseCount(1500); i < n; ++i) {
    std::vector<uint8_t> bytes = {byte(0, 255), byte(0, 255)};  // threads, guard
    for (int call = 0; call < 6; ++call) {
      const bool far = byte(0, 1) == 1;
      const uint8_t plain[] = {0, 1, 2, 3, 4, 10, 11};
      // One plane pair in arena 0 or 1, the filter left as it is.
      bytes.insert(bytes.end(), {0, static_cast<uint8_t>(byte(0, 1) * 12)});
      bytes.insert(bytes.end(), {byte(0, 249), byte(0, 20), byte(1, 23), byte(0, 20), byte(1, 23)});
      // The source: plain (placed by two bytes) or far (two bytes and the row in the arena).
      bytes.push_back(static_cast<uint8_t>((far ? 7 : plain[byte(0, 6)]) | byte(0, 7) << 5 |
                                           (far ? byte(0, 1) << 4 : 0)));
      bytes.insert(bytes.end(), {byte(0, 255), byte(0, 7)});
      if (far) bytes.push_back(byte(0, 127));
      // The destination shares the stride, in either direction, near a row of the source.
      bytes.push_back(static_cast<uint8_t>((far && byte(0, 1) ? 9 : 8) | byte(0, 7) << 5));
      bytes.insert(bytes.end(), {byte(0, 255), byte(0, 7)});
      if (far) bytes.push_back(byte(0, 127));
      bytes.push_back(byte(1, 63));  // the same channels on both sides
    }
    ASSERT_EQ(RunFramesSequence(bytes.data(), bytes.size()), "") << "sequence " << i;
  }
}

// Sequences of kaldrix_scale16 calls alone, built to be mostly well formed (small planes,
// mostly even strides and addresses, mostly apart), so that most of them scale and are
// checked against the 16-bit reference value by value; the rest meet the 16-bit rules
// (odd addresses and strides, short strides, overlaps of bytes, depth 17) one at a time.
// Random bytes mostly build refused calls.
TEST(FramesSequences, SixteenBitCalls) {
  std::mt19937 rng(17);
  auto byte = [&rng](int lo, int hi) {
    return static_cast<uint8_t>(std::uniform_int_distribution<int>(lo, hi)(rng));
  };
  SequenceCounts counts;
  for (int i = 0, n = CaseCount(600); i < n; ++i) {
    std::vector<uint8_t> bytes = {byte(0, 255), byte(0, 255)};  // threads, guard
    for (int call = 0; call < 6; ++call) {
      const uint8_t count = byte(0, 3);
      const bool apart = byte(0, 4) != 0;
      // The depth from the high bits (17 from 224 on), the filter from the layout's.
      bytes.push_back(static_cast<uint8_t>(byte(0, 7) << 5 | byte(0, 7) << 2 | count));
      bytes.push_back(static_cast<uint8_t>(byte(0, 15) << 4 | byte(0, 3) << 2 | (apart ? 1 : 0)));
      for (int p = 0; p <= count; ++p) {
        bytes.insert(bytes.end(),
                     {byte(0, 249), byte(0, 239), byte(0, 239), byte(0, 239), byte(0, 239)});
        for (int side = 0; side < 2; ++side) {
          // Packed, padded, upward or sharing the other's stride (never far); odd now and
          // then (bit 4), too short rarely.
          const uint8_t modes[] = {0, 1, 2, 3, 4, 8, 10, 11, 12, 13, 14, 15};
          const uint8_t mode = byte(0, 40) == 0 ? 5 : modes[byte(0, 11)];
          bytes.push_back(
              static_cast<uint8_t>(mode | byte(0, 7) << 5 | (byte(0, 9) == 0 ? 16 : 0)));
          if (!apart) bytes.insert(bytes.end(), {byte(0, 255), byte(0, 255)});
        }
        bytes.push_back(byte(1, 255));  // the same channels on both sides
      }
    }
    ASSERT_EQ(RunFramesSequence(bytes.data(), bytes.size(), true, &counts), "") << "sequence " << i;
  }
  // The sequences reach the scaling itself, not only the refusals.
  EXPECT_GT(counts.deepScaled, counts.deepCalls / 4) << counts.deepCalls << " calls";
  printf("%d 16-bit calls, %d scaled\n", counts.deepCalls, counts.deepScaled);
}

}  // namespace
