// The longest row routine any source width can give for a destination width, from the
// lengths of the forms that the generator's longest paths emit.
#pragma once

#include <stdint.h>

#include "codegen/instruction_forms.h"

namespace kaldrix {

constexpr bool kLongDisp = true;
constexpr bool kShortDisp = false;

// One half of a group at its longest: a clear and four long byte loads, four blends each
// with a long load of the next sample and the weight-1 or weight-3 sequence (four fixed
// forms), the shift and the or, a short store (its displacement never exceeds 116).
constexpr int MaxHalfBytes(CodeMode m, Form clear, Form first, Form second, const Form* intoAl,
                           const Form* fromAl, Form merge, Form store) {
  int n = FormBytes(clear, m) + FormBytes(first, m, kLongDisp) + FormBytes(second, m, kLongDisp) +
          FormBytes(kMovBlSrc, m, kLongDisp) + FormBytes(kMovBhSrc, m, kLongDisp);
  for (int k = 0; k < 4; ++k)
    n += FormBytes(intoAl[k], m) + FormBytes(kMovAhSrc, m, kLongDisp) + FormBytes(kAddAhAl, m) +
         FormBytes(kRcrAh1, m) + FormBytes(kAddAlAh, m) + FormBytes(kRcrAl1, m) +
         FormBytes(fromAl[k], m);
  return n + FormBytes(kShlEbx16, m) + FormBytes(merge, m) + FormBytes(store, m, kShortDisp);
}

constexpr Form kFirstIntoAl[4] = {kMovAlCl, kMovAlCh, kMovAlBl, kMovAlBh};
constexpr Form kFirstFromAl[4] = {kMovClAl, kMovChAl, kMovBlAl, kMovBhAl};
constexpr Form kSecondIntoAl[4] = {kMovAlDl, kMovAlDh, kMovAlBl, kMovAlBh};
constexpr Form kSecondFromAl[4] = {kMovDlAl, kMovDhAl, kMovBlAl, kMovBhAl};

// Per group of eight columns: a long source rebase, a short destination rebase (its
// displacement never exceeds 120) and the two halves. Byte loads, at 26 bytes a half when
// long, outweigh the dword and word loads that can replace them.
constexpr int MaxGroupBytes(CodeMode m) {
  return FormBytes(kLeaEsi, m, kLongDisp) + FormBytes(kLeaEdi, m, kShortDisp) +
         MaxHalfBytes(m, kXorEcxEcx, kMovClSrc, kMovChSrc, kFirstIntoAl, kFirstFromAl, kOrEcxEbx,
                      kMovDstEcx) +
         MaxHalfBytes(m, kXorEdxEdx, kMovDlSrc, kMovDhSrc, kSecondIntoAl, kSecondFromAl, kOrEdxEbx,
                      kMovDstEdx);
}

// Per tail column: a long load into al and a short store (at most 126).
constexpr int MaxTailColumnBytes(CodeMode m) {
  return FormBytes(kMovAlSrc, m, kLongDisp) + FormBytes(kMovDstAl, m, kShortDisp);
}

// The epilogue: two long pointer moves and ret.
constexpr int MaxEpilogueBytes(CodeMode m) {
  return FormBytes(kLeaEsi, m, kLongDisp) + FormBytes(kLeaEdi, m, kLongDisp) + FormBytes(kRet, m);
}

static_assert(MaxGroupBytes(CodeMode::kIa32) == 221 && MaxTailColumnBytes(CodeMode::kIa32) == 9 &&
                  MaxEpilogueBytes(CodeMode::kIa32) == 13,
              "the 32-bit bound: 221 per group, 9 per tail column, 13 for the epilogue");
// REX.W adds a byte to each lea: the source rebase and the destination rebase of a group,
// and both pointer moves of the epilogue.
static_assert(MaxGroupBytes(CodeMode::kX64) == 223 && MaxTailColumnBytes(CodeMode::kX64) == 9 &&
                  MaxEpilogueBytes(CodeMode::kX64) == 15,
              "the 64-bit bound: 223 per group, 9 per tail column, 15 for the epilogue");

const uint32_t kMaxGroupBytes = MaxGroupBytes(kNativeMode);
const uint32_t kMaxTailColumnBytes = MaxTailColumnBytes(kNativeMode);
const uint32_t kMaxEpilogueBytes = MaxEpilogueBytes(kNativeMode);

// The largest code block a plane may take: write offsets are 32 bits, unsigned, on every
// processor. A 64-bit process can map such a block; a 32-bit one rarely can.
const uint64_t kMaxCodeBufferBytes = 0xFFFFFFFFu;

inline uint64_t CodeBufferBytes(uint32_t dstWidth) {
  return uint64_t{dstWidth / 8} * kMaxGroupBytes + uint64_t{dstWidth % 8} * kMaxTailColumnBytes +
         kMaxEpilogueBytes;
}

}  // namespace kaldrix
