// The checked call itself, on every convention the library is built for: each register it
// claims to check is seen when a callee changes it, the registers a callee may change pass,
// and eleven arguments arrive in their order. Everything else that verifies preserved
// registers relies on this.
#include "support/checked_call.h"

#include <gtest/gtest.h>

#include <string>

extern "C" {
// In the order of SavedRegisters: a function per general register (then, on Microsoft
// x64, per xmm register from xmm6 on) that changes it and returns.
extern void (*const kClobberSaved[])();
// One function that changes every register the convention lets a callee change.
extern void (*const kClobberScratch[])();
}

namespace {

TEST(CheckedCall, SeesEachSavedRegisterChange) {
  const int count = kSavedGeneralRegisters + kSavedVectorRegisters;
  for (int k = 0; k < count; ++k) {
    SCOPED_TRACE("register " + std::to_string(k));
    const SavedRegisters in = SeedRegisters(static_cast<uint32_t>(k) + 1);
    SavedRegisters out{};
    CallChecked(kClobberSaved[k], in, &out);
    EXPECT_FALSE(SameRegisters(in, out));
    for (int g = 0; g < kSavedGeneralRegisters; ++g) {
      if (g == k) {
        EXPECT_EQ(out.general[g], static_cast<RegisterWord>(~in.general[g]));
      } else {
        EXPECT_EQ(out.general[g], in.general[g]) << "general register " << g;
      }
    }
    for (int v = 0; v < kSavedVectorRegisters; ++v) {
      const bool changed = kSavedGeneralRegisters + v == k;
      for (int half = 0; half < 2; ++half) {
        EXPECT_EQ(out.vector[2 * v + half], changed ? ~uint64_t{0} : in.vector[2 * v + half])
            << "xmm" << 6 + v;
      }
    }
  }
}

TEST(CheckedCall, LetsTheCalleeChangeItsScratchRegisters) {
  const SavedRegisters in = SeedRegisters(99);
  SavedRegisters out{};
  CallChecked(kClobberScratch[0], in, &out);
  EXPECT_TRUE(SameRegisters(in, out));
}

uint32_t Weigh(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t a4, uint32_t a5,
               uint32_t a6, uint32_t a7, uint32_t a8, uint32_t a9, uint32_t a10) {
  const uint32_t a[] = {a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10};
  uint32_t sum = 0;
  for (uint32_t i = 0; i < 11; ++i) sum = sum * 31 + a[i] * (i + 1);
  return sum;
}

// Register arguments and stack arguments alike, negative values included.
TEST(CheckedCall, PassesElevenArgumentsInOrder) {
  const SavedRegisters in = SeedRegisters(7);
  SavedRegisters out{};
  const int32_t args[11] = {1, -2, 300, 4000, -50000, 6, 7, 0x7FFFFFFF, -9, 10, 11};
  const uint32_t got = CallChecked(Weigh, in, &out, args[0], args[1], args[2], args[3], args[4],
                                   args[5], args[6], args[7], args[8], args[9], args[10]);
  uint32_t u[11];
  for (int i = 0; i < 11; ++i) u[i] = static_cast<uint32_t>(args[i]);
  EXPECT_EQ(got, Weigh(u[0], u[1], u[2], u[3], u[4], u[5], u[6], u[7], u[8], u[9], u[10]));
  EXPECT_TRUE(SameRegisters(in, out));
}

}  // namespace
