// Turns a column table into straight-line code. Each group of eight destination columns is
// two halves of four, each assembled in one 32-bit register (ecx, then edx) and written by
// one 32-bit store; the upper two columns of a half are built in bl and bh and shifted into
// place. Loads are merged where the table allows it: four consecutive samples whose upper
// two need no blend come as one dword, an adjacent pair as one word.
#include "codegen/row_generator.h"

#include "codegen/encoder.h"

namespace kaldrix {

namespace {

// The forms as the generator writes them: the prefix (in 64-bit mode), opcode and ModRM
// bytes packed into one little-endian word that one 4-byte store puts in place, the write
// offset then moving on by the form's length. The bytes the store writes past the form are
// overwritten by what follows: no form is shorter than 2 bytes before its displacement,
// and a routine ends with a lea of at least 3 bytes and ret, so every store stays inside
// the finished routine. Generation is most of what preparing a geometry costs, and this
// takes it from a loop per byte to a store per instruction.
struct PackedForm {
  uint32_t word;
  uint32_t length;
};

struct PackedForms {
  PackedForm form[kFormCount];
};

constexpr PackedForms PackForms(CodeMode mode) {
  PackedForms p{};
  for (int i = 0; i < kFormCount; ++i) {
    const InstructionForm& f = kInstructionForms[i];
    uint32_t word = 0;
    uint32_t n = 0;
    if (f.rexW && mode == CodeMode::kX64) word = kRexWPrefix, n = 1;
    for (uint32_t b = 0; b < f.length; ++b, ++n) word |= uint32_t{f.bytes[b]} << (8 * n);
    p.form[i] = PackedForm{word, n};
  }
  return p;
}

constexpr PackedForms kPacked = PackForms(kNativeMode);
static_assert(FormBytes(kMovzxEbxSrc, kNativeMode) - 1 <= 4 && FormBytes(kLeaEsi, kNativeMode) >= 3,
              "every form's opcode bytes fit one word, and the epilogue's lea covers the "
              "store's overhang");

inline CodeOffset EmitPacked(Form form, CodeOffset at, uint8_t* code) {
  const PackedForm& f = kPacked.form[form];
  __builtin_memcpy(code + at, &f.word, 4);
  return at + f.length;
}

// A displacement form by the encoder's rule: the short encoding for -128..127, else mod
// 10 in place of 01 and four displacement bytes.
inline CodeOffset EmitPacked(Form form, CodeOffset at, int32_t disp, uint8_t* code) {
  at = EmitPacked(form, at, code);
  if (TakesShortDisplacement(disp)) {
    code[at] = static_cast<uint8_t>(disp);
    return at + 1;
  }
  code[at - 1] = static_cast<uint8_t>(code[at - 1] + 0x40);
  const uint32_t d = static_cast<uint32_t>(disp);
  __builtin_memcpy(code + at, &d, 4);
  return at + 4;
}

// esi and edi are moved on before a group whenever the group would otherwise need a
// displacement past 120: this keeps every store displacement below 127 (at most 116 in a
// group, 126 in the tail) and nearly every load in the one-byte form.
const int32_t kRebaseThreshold = 120;

// The registers a half works with: ecx and cl/ch for the first, edx and dl/dh for the
// second; bl and bh serve both for the upper pair.
struct HalfForms {
  Form loadDword;
  Form loadWord;
  Form clear;
  Form loadFirst;
  Form loadSecond;
  Form copyFirstToSecond;
  Form intoAl[4];
  Form fromAl[4];
  Form merge;
  Form store;
};

const HalfForms kFirstHalf = {kMovEcxSrc,
                              kMovzxEcxSrc,
                              kXorEcxEcx,
                              kMovClSrc,
                              kMovChSrc,
                              kMovChCl,
                              {kMovAlCl, kMovAlCh, kMovAlBl, kMovAlBh},
                              {kMovClAl, kMovChAl, kMovBlAl, kMovBhAl},
                              kOrEcxEbx,
                              kMovDstEcx};

const HalfForms kSecondHalf = {kMovEdxSrc,
                               kMovzxEdxSrc,
                               kXorEdxEdx,
                               kMovDlSrc,
                               kMovDhSrc,
                               kMovDhDl,
                               {kMovAlDl, kMovAlDh, kMovAlBl, kMovAlBh},
                               {kMovDlAl, kMovDhAl, kMovBlAl, kMovBhAl},
                               kOrEdxEbx,
                               kMovDstEdx};

// al = A, ah = B. Each add leaves its ninth bit in the carry and rcr puts it back as bit
// 7, so add + rcr is an exact floor average of two bytes, M = (A + B) / 2. Written by the
// encoder's exact Emit or by the generator's word stores.
template <CodeOffset (*kEmit)(Form, CodeOffset, uint8_t*)>
CodeOffset Blend(uint32_t weight, CodeOffset at, uint8_t* code) {
  if (weight == 0) return at;
  if (weight == 1) {  // M in ah, then (A + M) / 2
    at = kEmit(kAddAhAl, at, code);
    at = kEmit(kRcrAh1, at, code);
    at = kEmit(kAddAlAh, at, code);
    return kEmit(kRcrAl1, at, code);
  }
  if (weight == 3) {  // M in al, then (M + B) / 2
    at = kEmit(kAddAlAh, at, code);
    at = kEmit(kRcrAl1, at, code);
    at = kEmit(kAddAlAh, at, code);
    return kEmit(kRcrAl1, at, code);
  }
  at = kEmit(kAddAlAh, at, code);
  return kEmit(kRcrAl1, at, code);
}

// Load flags of a half.
const unsigned kFirstPairLoaded = 1;
const unsigned kSecondPairLoaded = 2;
const unsigned kWholeHalfLoaded = 4;  // one dword: no packing, and the register is final

// Emits the loads, blends and packing of four columns with source displacements a[] and
// weights w[]; returns the load flags.
unsigned EmitHalf(const HalfForms& h, const int32_t* a, const uint32_t* w, CodeOffset* at,
                  uint8_t* code) {
  unsigned flags = 0;
  CodeOffset o = *at;
  // Columns 2 and 3 of a dword land in bits 16..31, which no byte register reaches, so
  // only they must be unblended; columns 0 and 1 stay reachable as the low byte registers.
  if (a[1] == a[0] + 1 && a[2] == a[0] + 2 && a[3] == a[0] + 3 && w[2] == 0 && w[3] == 0) {
    o = EmitPacked(h.loadDword, o, a[0], code);
    flags = kFirstPairLoaded | kSecondPairLoaded | kWholeHalfLoaded;
  }
  if (a[1] == a[0] + 1 && !(flags & kFirstPairLoaded)) {
    o = EmitPacked(h.loadWord, o, a[0], code);
    flags |= kFirstPairLoaded;
  }
  if (a[3] == a[2] + 1 && !(flags & kSecondPairLoaded)) {
    o = EmitPacked(kMovzxEbxSrc, o, a[2], code);
    flags |= kSecondPairLoaded;
  }
  if (!(flags & kFirstPairLoaded)) {
    // Byte loads fill only the low 16 bits, and the or takes bits 16..31 from ebx.
    o = EmitPacked(h.clear, o, code);
    o = EmitPacked(h.loadFirst, o, a[0], code);
    o = a[1] == a[0] ? EmitPacked(h.copyFirstToSecond, o, code)
                     : EmitPacked(h.loadSecond, o, a[1], code);
  }
  if (!(flags & kSecondPairLoaded)) {
    // No clear: the shift pushes out whatever ebx held above bh.
    o = EmitPacked(kMovBlSrc, o, a[2], code);
    o = a[3] == a[2] ? EmitPacked(kMovBhBl, o, code) : EmitPacked(kMovBhSrc, o, a[3], code);
  }
  for (int k = 0; k < 4; ++k) {
    if (w[k] == 0) continue;
    o = EmitPacked(h.intoAl[k], o, code);
    o = EmitPacked(kMovAhSrc, o, a[k] + 1, code);
    o = Blend<EmitPacked>(w[k], o, code);
    o = EmitPacked(h.fromAl[k], o, code);
  }
  if (!(flags & kWholeHalfLoaded)) {
    o = EmitPacked(kShlEbx16, o, code);
    o = EmitPacked(h.merge, o, code);
  }
  *at = o;
  return flags;
}

CodeOffset EmitNative(Form form, CodeOffset at, uint8_t* code) { return Emit(form, at, code); }

}  // namespace

CodeOffset EmitBlend(uint32_t weight, CodeOffset at, uint8_t* code) {
  return Blend<EmitNative>(weight, at, code);
}

CodeOffset GenerateRowRoutine(int32_t dstWidth, const TapEntry* columns, uint8_t* code) {
  CodeOffset at = 0;
  int32_t srcBase = 0;  // source index esi points at
  int32_t dstBase = 0;  // destination offset edi points at
  int32_t dstPos = 0;   // next destination column to store
  const int32_t groups = dstWidth / 8;

  for (int32_t g = 0; g < groups; ++g) {
    const TapEntry* e = columns + 8 * g;
    int32_t index[8];
    uint32_t weight[8];
    for (int k = 0; k < 8; ++k) {
      index[k] = static_cast<int32_t>(TapOffset(e[k]));
      weight[k] = TapWeight(e[k]);
    }
    // The test looks at the group's last column and the new base is its first, so a
    // group spanning more than 120 samples still gets long displacements for its tail.
    if (index[7] - srcBase > kRebaseThreshold) {
      at = EmitPacked(kLeaEsi, at, index[0] - srcBase, code);
      srcBase = index[0];
    }
    if (dstPos - dstBase + 8 > kRebaseThreshold) {
      at = EmitPacked(kLeaEdi, at, dstPos - dstBase, code);
      dstBase = dstPos;
    }
    int32_t disp[8];
    for (int k = 0; k < 8; ++k) disp[k] = index[k] - srcBase;

    // A half loaded as one dword keeps ecx final through the second half, which does not
    // touch ecx, so its store waits until the second half is assembled.
    const unsigned first = EmitHalf(kFirstHalf, disp, weight, &at, code);
    if (!(first & kWholeHalfLoaded)) {
      at = EmitPacked(kMovDstEcx, at, dstPos - dstBase, code);
      dstPos += 4;
    }
    EmitHalf(kSecondHalf, disp + 4, weight + 4, &at, code);
    if (first & kWholeHalfLoaded) {
      at = EmitPacked(kMovDstEcx, at, dstPos - dstBase, code);
      dstPos += 4;
    }
    at = EmitPacked(kMovDstEdx, at, dstPos - dstBase, code);
    dstPos += 4;
  }

  // The last dstWidth mod 8 columns are copied unblended, one byte at a time; neither base
  // moves here, so their source displacements may take the long form.
  for (int32_t j = 8 * groups; j < dstWidth; ++j) {
    at = EmitPacked(kMovAlSrc, at, static_cast<int32_t>(TapOffset(columns[j])) - srcBase, code);
    at = EmitPacked(kMovDstAl, at, dstPos - dstBase, code);
    ++dstPos;
  }

  at = EmitPacked(kLeaEsi, at, -srcBase, code);
  at = EmitPacked(kLeaEdi, at, -dstBase, code);
  // One byte, so nothing is written past the routine.
  code[at] = kInstructionForms[kRet].bytes[0];
  return at + 1;
}

}  // namespace kaldrix
