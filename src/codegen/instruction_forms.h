// The fixed vocabulary of the row routine: 42 instruction forms with their registers built
// in, and the closing ret. esi addresses the source row, edi the destination row; al and ah
// are the blend pair; ecx and edx each assemble four output samples, ebx the upper two of
// them.
//
// Each form is one row of KALDRIX_INSTRUCTION_FORMS, which makes both the Form enum and
// kInstructionForms: its opcode bytes, then, for the displacement forms, the ModRM byte of
// the short encoding (mod = 01, one displacement byte). The long encoding (mod = 10, four
// displacement bytes) has the same ModRM plus 0x40. No form takes a SIB byte, and a
// displacement of 0 still takes the short encoding.
//
// In 64-bit mode the same bytes address through rsi and rdi, since the default address
// size is 64 bits there. Only the two lea forms differ: without REX.W (0x48) they would
// write a 32-bit result and cut the row pointers to their low halves. In 32-bit mode no
// form has a prefix.
//
// Every displacement form takes the short encoding exactly when -128 <= disp <= 127. Only
// the two lea forms and the byte load into al ever see a negative displacement; for the
// others the usual upper-bound-only test would give the same bytes for every displacement
// the generator emits, and this one stays right for the rest.
#pragma once

#include <stdint.h>

namespace kaldrix {

// X(name, instruction text, kind, 64-bit prefix, opcode and ModRM bytes, their count).
// IA-32 has two encodings of register-to-register xor and or; the ecx and edx forms use
// different ones on purpose (33 C9 but 31 D2, 0B CB but 09 DA). The rotates use the
// one-bit opcode D0, not the one with an immediate count.
#define KALDRIX_INSTRUCTION_FORMS(X)                                                      \
  /* Displacement forms. */                                                               \
  X(kLeaEsi, "lea esi, [esi + disp]", kDisp, kRexW, 0x8D, 0x76, 0, 2)                     \
  X(kLeaEdi, "lea edi, [edi + disp]", kDisp, kRexW, 0x8D, 0x7F, 0, 2)                     \
  X(kMovAlSrc, "mov al, byte ptr [esi + disp]", kDisp, kNoRex, 0x8A, 0x46, 0, 2)          \
  X(kMovAhSrc, "mov ah, byte ptr [esi + disp]", kDisp, kNoRex, 0x8A, 0x66, 0, 2)          \
  X(kMovClSrc, "mov cl, byte ptr [esi + disp]", kDisp, kNoRex, 0x8A, 0x4E, 0, 2)          \
  X(kMovChSrc, "mov ch, byte ptr [esi + disp]", kDisp, kNoRex, 0x8A, 0x6E, 0, 2)          \
  X(kMovDlSrc, "mov dl, byte ptr [esi + disp]", kDisp, kNoRex, 0x8A, 0x56, 0, 2)          \
  X(kMovDhSrc, "mov dh, byte ptr [esi + disp]", kDisp, kNoRex, 0x8A, 0x76, 0, 2)          \
  X(kMovBlSrc, "mov bl, byte ptr [esi + disp]", kDisp, kNoRex, 0x8A, 0x5E, 0, 2)          \
  X(kMovBhSrc, "mov bh, byte ptr [esi + disp]", kDisp, kNoRex, 0x8A, 0x7E, 0, 2)          \
  X(kMovzxEcxSrc, "movzx ecx, word ptr [esi + disp]", kDisp, kNoRex, 0x0F, 0xB7, 0x4E, 3) \
  X(kMovzxEdxSrc, "movzx edx, word ptr [esi + disp]", kDisp, kNoRex, 0x0F, 0xB7, 0x56, 3) \
  X(kMovzxEbxSrc, "movzx ebx, word ptr [esi + disp]", kDisp, kNoRex, 0x0F, 0xB7, 0x5E, 3) \
  X(kMovEcxSrc, "mov ecx, dword ptr [esi + disp]", kDisp, kNoRex, 0x8B, 0x4E, 0, 2)       \
  X(kMovEdxSrc, "mov edx, dword ptr [esi + disp]", kDisp, kNoRex, 0x8B, 0x56, 0, 2)       \
  X(kMovDstAl, "mov byte ptr [edi + disp], al", kDisp, kNoRex, 0x88, 0x47, 0, 2)          \
  X(kMovDstEcx, "mov dword ptr [edi + disp], ecx", kDisp, kNoRex, 0x89, 0x4F, 0, 2)       \
  X(kMovDstEdx, "mov dword ptr [edi + disp], edx", kDisp, kNoRex, 0x89, 0x57, 0, 2)       \
  /* Fixed forms. */                                                                      \
  X(kXorEcxEcx, "xor ecx, ecx", kFixed, kNoRex, 0x33, 0xC9, 0, 2)                         \
  X(kXorEdxEdx, "xor edx, edx", kFixed, kNoRex, 0x31, 0xD2, 0, 2)                         \
  X(kShlEbx16, "shl ebx, 0x10", kFixed, kNoRex, 0xC1, 0xE3, 0x10, 3)                      \
  X(kOrEcxEbx, "or ecx, ebx", kFixed, kNoRex, 0x0B, 0xCB, 0, 2)                           \
  X(kOrEdxEbx, "or edx, ebx", kFixed, kNoRex, 0x09, 0xDA, 0, 2)                           \
  X(kMovChCl, "mov ch, cl", kFixed, kNoRex, 0x88, 0xCD, 0, 2)                             \
  X(kMovBhBl, "mov bh, bl", kFixed, kNoRex, 0x88, 0xDF, 0, 2)                             \
  X(kMovDhDl, "mov dh, dl", kFixed, kNoRex, 0x88, 0xD6, 0, 2)                             \
  X(kMovAlCl, "mov al, cl", kFixed, kNoRex, 0x88, 0xC8, 0, 2)                             \
  X(kMovClAl, "mov cl, al", kFixed, kNoRex, 0x88, 0xC1, 0, 2)                             \
  X(kMovAlCh, "mov al, ch", kFixed, kNoRex, 0x88, 0xE8, 0, 2)                             \
  X(kMovChAl, "mov ch, al", kFixed, kNoRex, 0x88, 0xC5, 0, 2)                             \
  X(kMovAlDl, "mov al, dl", kFixed, kNoRex, 0x88, 0xD0, 0, 2)                             \
  X(kMovDlAl, "mov dl, al", kFixed, kNoRex, 0x88, 0xC2, 0, 2)                             \
  X(kMovAlDh, "mov al, dh", kFixed, kNoRex, 0x88, 0xF0, 0, 2)                             \
  X(kMovDhAl, "mov dh, al", kFixed, kNoRex, 0x88, 0xC6, 0, 2)                             \
  X(kMovAlBl, "mov al, bl", kFixed, kNoRex, 0x88, 0xD8, 0, 2)                             \
  X(kMovBlAl, "mov bl, al", kFixed, kNoRex, 0x88, 0xC3, 0, 2)                             \
  X(kMovAlBh, "mov al, bh", kFixed, kNoRex, 0x88, 0xF8, 0, 2)                             \
  X(kMovBhAl, "mov bh, al", kFixed, kNoRex, 0x88, 0xC7, 0, 2)                             \
  X(kAddAhAl, "add ah, al", kFixed, kNoRex, 0x00, 0xC4, 0, 2)                             \
  X(kAddAlAh, "add al, ah", kFixed, kNoRex, 0x00, 0xE0, 0, 2)                             \
  X(kRcrAl1, "rcr al, 1", kFixed, kNoRex, 0xD0, 0xD8, 0, 2)                               \
  X(kRcrAh1, "rcr ah, 1", kFixed, kNoRex, 0xD0, 0xDC, 0, 2)                               \
  /* The routine's end: a near return. */                                                 \
  X(kRet, "ret", kFixed, kNoRex, 0xC3, 0, 0, 1)

enum Form : uint8_t {
#define KALDRIX_FORM_NAME(name, text, kind, rex, b0, b1, b2, n) name,
  KALDRIX_INSTRUCTION_FORMS(KALDRIX_FORM_NAME)
#undef KALDRIX_FORM_NAME
      kFormCount,
};

// Which processor mode a routine is written for: 32-bit x86, or x86-64, where the lea
// forms take REX.W.
enum class CodeMode : uint8_t { kIa32, kX64 };

#if defined(__x86_64__) || defined(_M_X64)
constexpr CodeMode kNativeMode = CodeMode::kX64;
#else
constexpr CodeMode kNativeMode = CodeMode::kIa32;
#endif

struct InstructionForm {
  const char* text;
  uint8_t bytes[3];
  uint8_t length;  // bytes used of bytes[]
  bool displacement;
  bool rexW;  // preceded by REX.W in 64-bit mode
};

constexpr bool kDisp = true;
constexpr bool kFixed = false;
constexpr bool kRexW = true;
constexpr bool kNoRex = false;
constexpr uint8_t kRexWPrefix = 0x48;

constexpr InstructionForm kInstructionForms[kFormCount] = {
#define KALDRIX_FORM_ROW(name, text, kind, rex, b0, b1, b2, n) {text, {b0, b1, b2}, n, kind, rex},
    KALDRIX_INSTRUCTION_FORMS(KALDRIX_FORM_ROW)
#undef KALDRIX_FORM_ROW
};

constexpr int kDisplacementForms = 18;

// Bytes of one instruction of the form: prefix, opcode and ModRM, and the displacement in
// its one-byte or four-byte encoding.
constexpr int FormBytes(Form form, CodeMode mode, bool longDisp = false) {
  const InstructionForm& f = kInstructionForms[form];
  return (f.rexW && mode == CodeMode::kX64 ? 1 : 0) + f.length +
         (f.displacement ? (longDisp ? 4 : 1) : 0);
}

constexpr bool FormsAreConsistent() {
  for (int i = 0; i < kFormCount; ++i) {
    const InstructionForm& f = kInstructionForms[i];
    bool hasDisp = f.displacement;
    if (hasDisp != (i < kDisplacementForms)) return false;
    // Short ModRM: mod = 01 with r/m = esi (6) or edi (7); never an SIB byte (r/m = 4).
    if (hasDisp && ((f.bytes[f.length - 1] >> 6) != 1 || (f.bytes[f.length - 1] & 7) < 6))
      return false;
    // REX.W only where a 32-bit result would cut a pointer: the two lea forms.
    if (f.rexW != (i == kLeaEsi || i == kLeaEdi)) return false;
  }
  return kInstructionForms[kRet].length == 1 && kInstructionForms[kRet].bytes[0] == 0xC3;
}
static_assert(FormsAreConsistent(), "instruction form table");

// The longest any form can be: the long movzx forms take 7 bytes, and so do the long lea
// forms in 64-bit mode.
constexpr int kMaxInstructionBytes = 7;
static_assert(FormBytes(kMovzxEbxSrc, CodeMode::kIa32, true) == kMaxInstructionBytes &&
                  FormBytes(kLeaEsi, CodeMode::kX64, true) == kMaxInstructionBytes,
              "longest form");

}  // namespace kaldrix
