// The fixed vocabulary of the row routine: 42 IA-32 instruction forms with their registers
// built in. esi addresses the source row, edi the destination row; al and ah are the blend
// pair; ecx and edx each assemble four output samples, ebx the upper two of them.
//
// Each form is one row of kInstructionForms: its opcode bytes, then, for the displacement
// forms, the ModRM byte of the short encoding (mod = 01, one displacement byte). The long
// encoding (mod = 10, four displacement bytes) has the same ModRM plus 0x40. No form takes
// a SIB byte or a prefix, and a displacement of 0 still takes the short encoding.
//
// Every displacement form takes the short encoding exactly when -128 <= disp <= 127. Only
// the two lea forms and the byte load into al ever see a negative displacement; for the
// others the usual upper-bound-only test would give the same bytes for every displacement
// the generator emits, and this one stays right for the rest.
#pragma once

#include <stdint.h>

struct InstructionForm {
  const char* text;
  uint8_t bytes[3];
  uint8_t length;  // bytes used of bytes[]
  bool displacement;
};

enum Form : uint8_t {
  // Displacement forms.
  kLeaEsi,       // lea esi, [esi + disp]
  kLeaEdi,       // lea edi, [edi + disp]
  kMovAlSrc,     // mov al, byte ptr [esi + disp]
  kMovAhSrc,     // mov ah, byte ptr [esi + disp]
  kMovClSrc,     // mov cl, byte ptr [esi + disp]
  kMovChSrc,     // mov ch, byte ptr [esi + disp]
  kMovDlSrc,     // mov dl, byte ptr [esi + disp]
  kMovDhSrc,     // mov dh, byte ptr [esi + disp]
  kMovBlSrc,     // mov bl, byte ptr [esi + disp]
  kMovBhSrc,     // mov bh, byte ptr [esi + disp]
  kMovzxEcxSrc,  // movzx ecx, word ptr [esi + disp]
  kMovzxEdxSrc,  // movzx edx, word ptr [esi + disp]
  kMovzxEbxSrc,  // movzx ebx, word ptr [esi + disp]
  kMovEcxSrc,    // mov ecx, dword ptr [esi + disp]
  kMovEdxSrc,    // mov edx, dword ptr [esi + disp]
  kMovDstAl,     // mov byte ptr [edi + disp], al
  kMovDstEcx,    // mov dword ptr [edi + disp], ecx
  kMovDstEdx,    // mov dword ptr [edi + disp], edx
  // Fixed forms.
  kXorEcxEcx,
  kXorEdxEdx,
  kShlEbx16,
  kOrEcxEbx,
  kOrEdxEbx,
  kMovChCl,
  kMovBhBl,
  kMovDhDl,
  kMovAlCl,
  kMovClAl,
  kMovAlCh,
  kMovChAl,
  kMovAlDl,
  kMovDlAl,
  kMovAlDh,
  kMovDhAl,
  kMovAlBl,
  kMovBlAl,
  kMovAlBh,
  kMovBhAl,
  kAddAhAl,
  kAddAlAh,
  kRcrAl1,
  kRcrAh1,
  kFormCount,
};

// IA-32 has two encodings of register-to-register xor and or; the ecx and edx forms use
// different ones on purpose (33 C9 but 31 D2, 0B CB but 09 DA). The rotates use the
// one-bit opcode D0, not the one with an immediate count.
constexpr bool kDisp = true;
constexpr bool kFixed = false;

constexpr InstructionForm kInstructionForms[kFormCount] = {
    {"lea esi, [esi + disp]", {0x8D, 0x76}, 2, kDisp},
    {"lea edi, [edi + disp]", {0x8D, 0x7F}, 2, kDisp},
    {"mov al, byte ptr [esi + disp]", {0x8A, 0x46}, 2, kDisp},
    {"mov ah, byte ptr [esi + disp]", {0x8A, 0x66}, 2, kDisp},
    {"mov cl, byte ptr [esi + disp]", {0x8A, 0x4E}, 2, kDisp},
    {"mov ch, byte ptr [esi + disp]", {0x8A, 0x6E}, 2, kDisp},
    {"mov dl, byte ptr [esi + disp]", {0x8A, 0x56}, 2, kDisp},
    {"mov dh, byte ptr [esi + disp]", {0x8A, 0x76}, 2, kDisp},
    {"mov bl, byte ptr [esi + disp]", {0x8A, 0x5E}, 2, kDisp},
    {"mov bh, byte ptr [esi + disp]", {0x8A, 0x7E}, 2, kDisp},
    {"movzx ecx, word ptr [esi + disp]", {0x0F, 0xB7, 0x4E}, 3, kDisp},
    {"movzx edx, word ptr [esi + disp]", {0x0F, 0xB7, 0x56}, 3, kDisp},
    {"movzx ebx, word ptr [esi + disp]", {0x0F, 0xB7, 0x5E}, 3, kDisp},
    {"mov ecx, dword ptr [esi + disp]", {0x8B, 0x4E}, 2, kDisp},
    {"mov edx, dword ptr [esi + disp]", {0x8B, 0x56}, 2, kDisp},
    {"mov byte ptr [edi + disp], al", {0x88, 0x47}, 2, kDisp},
    {"mov dword ptr [edi + disp], ecx", {0x89, 0x4F}, 2, kDisp},
    {"mov dword ptr [edi + disp], edx", {0x89, 0x57}, 2, kDisp},
    {"xor ecx, ecx", {0x33, 0xC9}, 2, kFixed},
    {"xor edx, edx", {0x31, 0xD2}, 2, kFixed},
    {"shl ebx, 0x10", {0xC1, 0xE3, 0x10}, 3, kFixed},
    {"or ecx, ebx", {0x0B, 0xCB}, 2, kFixed},
    {"or edx, ebx", {0x09, 0xDA}, 2, kFixed},
    {"mov ch, cl", {0x88, 0xCD}, 2, kFixed},
    {"mov bh, bl", {0x88, 0xDF}, 2, kFixed},
    {"mov dh, dl", {0x88, 0xD6}, 2, kFixed},
    {"mov al, cl", {0x88, 0xC8}, 2, kFixed},
    {"mov cl, al", {0x88, 0xC1}, 2, kFixed},
    {"mov al, ch", {0x88, 0xE8}, 2, kFixed},
    {"mov ch, al", {0x88, 0xC5}, 2, kFixed},
    {"mov al, dl", {0x88, 0xD0}, 2, kFixed},
    {"mov dl, al", {0x88, 0xC2}, 2, kFixed},
    {"mov al, dh", {0x88, 0xF0}, 2, kFixed},
    {"mov dh, al", {0x88, 0xC6}, 2, kFixed},
    {"mov al, bl", {0x88, 0xD8}, 2, kFixed},
    {"mov bl, al", {0x88, 0xC3}, 2, kFixed},
    {"mov al, bh", {0x88, 0xF8}, 2, kFixed},
    {"mov bh, al", {0x88, 0xC7}, 2, kFixed},
    {"add ah, al", {0x00, 0xC4}, 2, kFixed},
    {"add al, ah", {0x00, 0xE0}, 2, kFixed},
    {"rcr al, 1", {0xD0, 0xD8}, 2, kFixed},
    {"rcr ah, 1", {0xD0, 0xDC}, 2, kFixed},
};

constexpr int kDisplacementForms = 18;

constexpr bool FormsAreConsistent() {
  for (int i = 0; i < kFormCount; ++i) {
    const InstructionForm& f = kInstructionForms[i];
    bool hasDisp = f.displacement;
    if (hasDisp != (i < kDisplacementForms)) return false;
    // Short ModRM: mod = 01 with r/m = esi (6) or edi (7); never an SIB byte (r/m = 4).
    if (hasDisp && ((f.bytes[f.length - 1] >> 6) != 1 || (f.bytes[f.length - 1] & 7) < 6))
      return false;
  }
  return true;
}
static_assert(FormsAreConsistent(), "instruction form table");

// The longest any form can be: the long movzx forms take 7 bytes.
constexpr int kMaxInstructionBytes = 7;
