// The 42 instruction forms and ret, in 32-bit and in 64-bit mode whatever the build: bytes
// against the form listing written out in the tests, and, on Linux, every emitted
// instruction read back by Zydis, in the mode it was written for, to its instruction text
// and displacement.
#include "codegen/encoder.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "codegen/instruction_forms.h"
#include "codegen/row_generator.h"
#include "executable_code.h"
#include "form_listing.h"
#include "routine_call.h"
#include "support/reference_model.h"
#ifdef KALDRIX_HAVE_ZYDIS
#include "zydis_listing.h"
#endif

using namespace kaldrix;

namespace {

const uint8_t kMarker = 0xCC;

const CodeMode kModes[] = {CodeMode::kIa32, CodeMode::kX64};

std::string ModeName(CodeMode mode) { return mode == CodeMode::kX64 ? "64-bit" : "32-bit"; }

// Checks the single instruction in code[0, length) against the expectation, by both
// readers: the listed forms and, where present, Zydis.
void ExpectReadsBackAs(const uint8_t* code, size_t length, const Insn& expected, CodeMode mode) {
  std::vector<Insn> listing;
  std::string error;
  ASSERT_TRUE(DecodeByForms(code, length, &listing, &error, mode)) << error;
  ASSERT_EQ(listing.size(), 1u) << FormatListing(listing);
  EXPECT_EQ(listing[0], expected) << FormatInsn(listing[0]) << " vs " << FormatInsn(expected);
#ifdef KALDRIX_HAVE_ZYDIS
  ASSERT_TRUE(DisassembleWithZydis(code, length, &listing, &error, mode)) << error;
  ASSERT_EQ(listing.size(), 1u) << FormatListing(listing);
  EXPECT_EQ(listing[0], expected) << "Zydis: " << FormatInsn(listing[0]) << " vs "
                                  << FormatInsn(expected);
#endif
}

TEST(Encoder, FormTableNamesEveryFormOnce) {
  ASSERT_EQ(kListedFormCount, static_cast<int>(kFormCount));
  std::vector<int> seen(kFormCount, 0);
  for (int i = 0; i < kListedFormCount; ++i) {
    const ListedForm& f = kListedForms[i];
    ++seen[f.form];
    EXPECT_STREQ(kInstructionForms[f.form].text, f.text);
    EXPECT_EQ(kInstructionForms[f.form].displacement, HasDisplacement(f)) << f.text;
    // The lengths the code-buffer bound is computed from.
    for (CodeMode mode : kModes) {
      const int bytes = static_cast<int>(HexBytes(f.Hex(mode)).size());
      EXPECT_EQ(FormBytes(f.form, mode, false), bytes + (HasDisplacement(f) ? 1 : 0))
          << f.text << ", " << ModeName(mode);
      EXPECT_EQ(FormBytes(f.form, mode, true), bytes + (HasDisplacement(f) ? 4 : 0))
          << f.text << ", " << ModeName(mode);
    }
  }
  for (int n : seen) EXPECT_EQ(n, 1);
}

// In 64-bit mode the forms are the 32-bit bytes except the two lea forms, which take REX.W
// so that esi and edi stay full 64-bit addresses.
TEST(Encoder, OnlyTheLeaFormsDifferIn64BitMode) {
  for (int i = 0; i < kListedFormCount; ++i) {
    const ListedForm& f = kListedForms[i];
    const std::vector<uint8_t> narrow = HexBytes(f.Hex(CodeMode::kIa32));
    std::vector<uint8_t> wide = HexBytes(f.Hex(CodeMode::kX64));
    if (f.form == kLeaEsi || f.form == kLeaEdi) {
      ASSERT_EQ(wide.front(), 0x48) << f.text;
      wide.erase(wide.begin());
    }
    EXPECT_EQ(wide, narrow) << f.text;
    EXPECT_EQ(kInstructionForms[f.form].rexW, f.form == kLeaEsi || f.form == kLeaEdi) << f.text;
  }
}

// Literal bytes, independent even of the test's own form listing.
TEST(Encoder, KnownEncodings) {
  const CodeMode k32 = CodeMode::kIa32, k64 = CodeMode::kX64;
  struct Case {
    CodeMode mode;
    Form form;
    int32_t at;
    int32_t disp;
    const char* hex;
  } const cases[] = {
      {k32, kMovClSrc, 0, 127, "8A 4E 7F"},
      {k32, kMovClSrc, 0, 128, "8A 8E 80 00 00 00"},
      {k32, kMovChSrc, 0, 0, "8A 6E 00"},
      {k32, kLeaEdi, 0, 0, "8D 7F 00"},
      {k32, kLeaEsi, 0, -128, "8D 76 80"},
      {k32, kLeaEsi, 0, -129, "8D B6 7F FF FF FF"},
      {k32, kLeaEsi, 0, -256, "8D B6 00 FF FF FF"},
      {k32, kMovAlSrc, 0, 200, "8A 86 C8 00 00 00"},
      {k32, kMovzxEbxSrc, 10, 5, "0F B7 5E 05"},
      {k32, kMovzxEbxSrc, 10, 300, "0F B7 9E 2C 01 00 00"},
      {k32, kMovDstEdx, 7, INT32_MIN, "89 97 00 00 00 80"},
      {k32, kMovEcxSrc, 1, INT32_MAX, "8B 8E FF FF FF 7F"},
      // lea rsi, [rsi + disp] and lea rdi, [rdi + disp].
      {k64, kLeaEdi, 0, 0, "48 8D 7F 00"},
      {k64, kLeaEsi, 0, -128, "48 8D 76 80"},
      {k64, kLeaEsi, 3, -129, "48 8D B6 7F FF FF FF"},
      {k64, kLeaEdi, 0, 240, "48 8D BF F0 00 00 00"},
      {k64, kMovClSrc, 0, 128, "8A 8E 80 00 00 00"},
      {k64, kMovzxEbxSrc, 10, 300, "0F B7 9E 2C 01 00 00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(kInstructionForms[c.form].text) + " disp " + std::to_string(c.disp) +
                 ", " + ModeName(c.mode));
    const std::vector<uint8_t> want = HexBytes(c.hex);
    uint8_t buf[32];
    memset(buf, kMarker, sizeof buf);
    EXPECT_EQ(Emit(c.form, c.at, c.disp, buf, c.mode), c.at + static_cast<int32_t>(want.size()));
    EXPECT_EQ(std::vector<uint8_t>(buf + c.at, buf + c.at + want.size()), want);
  }
}

// Every displacement form at the edges of the one-byte range and at extremes. The library
// takes the short encoding exactly when the displacement fits a signed byte, for all 18
// forms; the generator only ever gives the load and store forms 0 or more, where that
// agrees with a test of the upper bound alone.
TEST(Encoder, DisplacementFormsAtEdges) {
  const int32_t disps[] = {0,    1,    -1,    127,        128,         -128,      -129,     255,
                           -256, 1000, -1000, 0x12345678, -0x12345678, INT32_MAX, INT32_MIN};
  for (CodeMode mode : kModes) {
    for (int i = 0; i < kListedFormCount; ++i) {
      const ListedForm& f = kListedForms[i];
      if (!HasDisplacement(f)) continue;
      const int opcodeBytes = static_cast<int>(HexBytes(f.Hex(mode)).size());
      for (int32_t disp : disps) {
        SCOPED_TRACE(std::string(f.text) + " disp " + std::to_string(disp) + ", " + ModeName(mode));
        const std::vector<uint8_t> want = Assemble({{f.text, disp}}, mode);
        const bool isShort = FitsDisp8(disp);
        ASSERT_EQ(want.size(), static_cast<size_t>(opcodeBytes + (isShort ? 1 : 4)));
        EXPECT_EQ(TakesShortDisplacement(disp), isShort);

        const int32_t at = 5;
        uint8_t buf[32];
        memset(buf, kMarker, sizeof buf);
        const int32_t end = Emit(f.form, at, disp, buf, mode);
        ASSERT_EQ(end, at + static_cast<int32_t>(want.size()));
        EXPECT_EQ(std::vector<uint8_t>(buf + at, buf + end), want);
        for (int k = 0; k < at; ++k) EXPECT_EQ(buf[k], kMarker) << "byte " << k;
        for (size_t k = end; k < sizeof buf; ++k) EXPECT_EQ(buf[k], kMarker) << "byte " << k;

        Insn expected;
        expected.form = f.form;
        expected.disp = disp;
        expected.longDisp = !isShort;
        expected.length = end - at;
        ExpectReadsBackAs(buf + at, static_cast<size_t>(end - at), expected, mode);
      }
    }
  }
}

TEST(Encoder, FixedForms) {
  for (CodeMode mode : kModes) {
    for (int i = 0; i < kListedFormCount; ++i) {
      const ListedForm& f = kListedForms[i];
      if (HasDisplacement(f)) continue;
      SCOPED_TRACE(std::string(f.text) + ", " + ModeName(mode));
      const std::vector<uint8_t> want = HexBytes(f.Hex(mode));
      EXPECT_EQ(want.size(), f.form == kShlEbx16 ? 3u : f.form == kRet ? 1u : 2u);
      for (int32_t at : {0, 3, 17}) {
        uint8_t buf[32];
        memset(buf, kMarker, sizeof buf);
        const int32_t end = Emit(f.form, at, buf, mode);
        ASSERT_EQ(end, at + static_cast<int32_t>(want.size()));
        EXPECT_EQ(std::vector<uint8_t>(buf + at, buf + end), want);
        for (int k = 0; k < at; ++k) EXPECT_EQ(buf[k], kMarker);
        for (size_t k = end; k < sizeof buf; ++k) EXPECT_EQ(buf[k], kMarker);
        Insn expected;
        expected.form = f.form;
        expected.length = end - at;
        ExpectReadsBackAs(buf + at, want.size(), expected, mode);
      }
    }
  }
}

TEST(Encoder, ShortRuleIsTheSignedByteRange) {
  for (int32_t d = -70000; d <= 70000; ++d) ASSERT_EQ(TakesShortDisplacement(d), FitsDisp8(d)) << d;
  for (int32_t d : {INT32_MIN, INT32_MIN + 1, INT32_MAX - 1, INT32_MAX})
    EXPECT_FALSE(TakesShortDisplacement(d)) << d;
}

// The blend sequences by weight; weights outside 1..3 other than 0 get the halving of
// weight 2, so a stray value cannot produce an empty blend.
TEST(EmitBlend, SequencesByWeight) {
  struct Case {
    uint32_t weight;
    std::vector<Step> steps;
  } const cases[] = {
      {0, {}},
      {1, {{"add ah, al"}, {"rcr ah, 1"}, {"add al, ah"}, {"rcr al, 1"}}},
      {2, {{"add al, ah"}, {"rcr al, 1"}}},
      {3, {{"add al, ah"}, {"rcr al, 1"}, {"add al, ah"}, {"rcr al, 1"}}},
      {4, {{"add al, ah"}, {"rcr al, 1"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("weight " + std::to_string(c.weight));
    const std::vector<uint8_t> want = Assemble(c.steps);
    uint8_t buf[32];
    memset(buf, kMarker, sizeof buf);
    const int32_t end = EmitBlend(c.weight, 2, buf);
    ASSERT_EQ(end, 2 + static_cast<int32_t>(want.size()));
    EXPECT_EQ(std::vector<uint8_t>(buf + 2, buf + end), want);
    EXPECT_EQ(buf[0], kMarker);
    EXPECT_EQ(buf[1], kMarker);
    EXPECT_EQ(buf[end], kMarker);
#ifdef KALDRIX_HAVE_ZYDIS
    std::vector<Insn> listing;
    std::string error;
    ASSERT_TRUE(DisassembleWithZydis(buf + 2, want.size(), &listing, &error)) << error;
    ASSERT_EQ(listing.size(), c.steps.size());
    for (size_t k = 0; k < listing.size(); ++k) EXPECT_STREQ(listing[k].text(), c.steps[k].text);
#endif
  }
}

// Every (A, B) pair through each blend sequence, run natively: the add and rcr pairs must
// keep the ninth bit of each sum. One routine per weight blends s[0] with each of
// s[1..256], which hold 0..255; s[0] takes every value in turn.
TEST(EmitBlend, AllSamplePairsRunNatively) {
  for (uint32_t weight = 0; weight < 4; ++weight) {
    SCOPED_TRACE("weight " + std::to_string(weight));
    std::vector<uint8_t> code(256 * 24 + 1);
    int32_t at = 0;
    for (int32_t b = 0; b < 256; ++b) {
      at = Emit(kMovAlSrc, at, 0, code.data());
      at = Emit(kMovAhSrc, at, 1 + b, code.data());
      at = EmitBlend(weight, at, code.data());
      at = Emit(kMovDstAl, at, b, code.data());
    }
    at = Emit(kRet, at, code.data());
    ASSERT_LE(static_cast<size_t>(at), code.size());
    ExecutableCode routine(code.data(), static_cast<size_t>(at));
    ASSERT_NE(routine.get(), nullptr);

    uint8_t src[257], dst[256 + 8];
    for (int b = 0; b < 256; ++b) src[1 + b] = static_cast<uint8_t>(b);
    for (int a = 0; a < 256; ++a) {
      src[0] = static_cast<uint8_t>(a);
      memset(dst, kMarker, sizeof dst);
      CheckedRegisters regs = {};
      regs.ebxIn = 0x5EED0000u + a;
      regs.ebpIn = 0xB0B0B0B0u ^ a;
      regs.eaxIn = 0xA5A50000u + a;
      CheckedRowRoutineCall(routine.get(), src, dst, &regs);
      ExpectRoutineKeptRegisters(regs, src, dst);
      EXPECT_EQ(regs.ebxOut, regs.ebxIn);  // this routine does not use ebx
      for (int b = 0; b < 256; ++b)
        ASSERT_EQ(dst[b],
                  ref::HorizontalBlend(static_cast<uint8_t>(a), static_cast<uint8_t>(b), weight))
            << "A " << a << " B " << b;
      for (int k = 256; k < 264; ++k) ASSERT_EQ(dst[k], kMarker);
    }
  }
}

}  // namespace
