// The 42 instruction forms and ret written down a second time, from the instruction listing
// alone, so that tests can state expected routines as listings and read routines back
// without going through the library's own form table. Each has its bytes in 32-bit mode
// and in 64-bit mode, which differ for the two lea forms alone (REX.W), and its text in
// 64-bit mode, where the memory operands and lea's results are rsi and rdi.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "codegen/instruction_forms.h"

struct ListedForm {
  kaldrix::Form form;           // the library's name for it, to call Emit with
  const char* text;             // instruction text; displacement forms contain "disp"
  const char* hex;              // opcode bytes and, for displacement forms, the short ModRM byte
  const char* hex64 = nullptr;  // the same in 64-bit mode where it differs
  const char* Hex(kaldrix::CodeMode mode) const {
    return mode == kaldrix::CodeMode::kX64 && hex64 ? hex64 : hex;
  }
};

extern const ListedForm kListedForms[];
extern const int kListedFormCount;

const ListedForm* FindListedForm(const std::string& text);
// Whether the form takes a displacement ("disp" in its text).
bool HasDisplacement(const ListedForm& f);
// A form's text as a 64-bit disassembler writes it: esi and edi become rsi and rdi.
std::string TextIn(kaldrix::CodeMode mode, const char* text);
// The Form whose text (in the mode's spelling) this is, -1 for anything else.
int FormOfText(const std::string& text, kaldrix::CodeMode mode = kaldrix::kNativeMode);
std::vector<uint8_t> HexBytes(const char* hex);

// The closing ret.
const int kRetForm = kaldrix::kRet;

// One instruction of a routine: its form (or kRetForm) and, for displacement forms, the
// displacement and whether it took the four-byte encoding.
struct Insn {
  int form = kRetForm;
  int32_t disp = 0;
  bool longDisp = false;
  int length = 0;
  const char* text() const;
  bool operator==(const Insn& o) const {
    return form == o.form && disp == o.disp && longDisp == o.longDisp && length == o.length;
  }
};

// An expected instruction: text and displacement; the encoding follows from them.
struct Step {
  const char* text;
  int32_t disp = 0;
};

// The one-byte displacement serves exactly the values a signed byte holds.
inline bool FitsDisp8(int32_t disp) { return disp >= -128 && disp <= 127; }

// Bytes of a listing, encoded from kListedForms.
std::vector<uint8_t> Assemble(const std::vector<Step>& steps,
                              kaldrix::CodeMode mode = kaldrix::kNativeMode);

// Reads code back as the 42 forms and ret. False, with the offset and bytes in *error,
// at the first bytes that are none of them.
bool DecodeByForms(const uint8_t* code, size_t length, std::vector<Insn>* out, std::string* error,
                   kaldrix::CodeMode mode = kaldrix::kNativeMode);

std::string FormatInsn(const Insn& insn);
std::string FormatListing(const std::vector<Insn>& listing);
