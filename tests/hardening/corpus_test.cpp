// The fuzzer's seed corpus, and sequences from random bytes, through the same harness with
// the compilers and platforms the library ships for: under valgrind this also watches the
// generated code, which AddressSanitizer cannot see.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "corpus_data.h"
#include "scaler_harness.h"
#include "support/case_count.h"

namespace {

TEST(Corpus, EverySeedKeepsTheContract) {
  ASSERT_GT(kCorpusSize, 0u);
  for (size_t i = 0; i < kCorpusSize; ++i) {
    EXPECT_EQ(RunScalerSequence(kCorpus[i].data, kCorpus[i].size), "") << kCorpus[i].name;
  }
}

TEST(Corpus, RandomSequencesKeepTheContract) {
  std::mt19937 rng(5);
  for (int i = 0, n = CaseCount(2000); i < n; ++i) {
    std::vector<uint8_t> bytes(rng() % 160);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    // Mostly plausible planes, and only now and then an injected failure or a null
    // argument, so that most calls get as far as scaling.
    for (size_t j = 0; j < bytes.size(); j += 7) bytes[j] &= 0xEF;
    ASSERT_EQ(RunScalerSequence(bytes.data(), bytes.size()), "") << "sequence " << i;
  }
}

}  // namespace
