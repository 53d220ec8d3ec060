// Random sequences of frames calls through the fuzz target's harness, on every build and
// platform the library ships for (under valgrind the generated code is watched too).
#include <gtest/gtest.h>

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

}  // namespace
