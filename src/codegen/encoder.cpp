#include "codegen/encoder.h"

namespace {

const uint8_t kLongModRm = 0x40;  // mod 01 -> 10

int32_t Put(const InstructionForm& f, int32_t at, uint8_t* code, CodeMode mode) {
  if (f.rexW && mode == CodeMode::kX64) code[at++] = kRexWPrefix;
  for (int i = 0; i < f.length; ++i) code[at + i] = f.bytes[i];
  return at + f.length;
}

}  // namespace

bool TakesShortDisplacement(int32_t disp) { return disp >= -128 && disp <= 127; }

int32_t Emit(Form form, int32_t at, uint8_t* code, CodeMode mode) {
  return Put(kInstructionForms[form], at, code, mode);
}

int32_t Emit(Form form, int32_t at, int32_t disp, uint8_t* code, CodeMode mode) {
  const InstructionForm& f = kInstructionForms[form];
  at = Put(f, at, code, mode);
  const uint32_t d = static_cast<uint32_t>(disp);
  if (TakesShortDisplacement(disp)) {
    code[at] = static_cast<uint8_t>(d);
    return at + 1;
  }
  code[at - 1] = static_cast<uint8_t>(code[at - 1] + kLongModRm);
  for (int i = 0; i < 4; ++i) code[at + i] = static_cast<uint8_t>(d >> (8 * i));
  return at + 4;
}
