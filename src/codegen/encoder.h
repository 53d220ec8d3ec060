// Writes one instruction form at a write offset into a code buffer and returns the offset
// just past it. Checks nothing: the caller keeps every byte inside the buffer. The mode is
// the processor's own unless a caller asks for the other one's bytes.
#pragma once

#include <stdint.h>

#include "codegen/instruction_forms.h"

namespace kaldrix {

// A write offset into a code buffer. Unsigned: a routine for a wide enough row passes
// 2 GiB, and a block of up to 4 GiB is within reach of some processes.
typedef uint32_t CodeOffset;

// Whether a displacement form takes its one-byte displacement for disp.
inline bool TakesShortDisplacement(int32_t disp) { return disp >= -128 && disp <= 127; }

// Inline, since a routine is some thirty forms per eight columns and generation is most of
// what a new geometry costs.
inline CodeOffset PutForm(const InstructionForm& f, CodeOffset at, uint8_t* code, CodeMode mode) {
  if (f.rexW && mode == CodeMode::kX64) code[at++] = kRexWPrefix;
  for (uint32_t i = 0; i < f.length; ++i) code[at + i] = f.bytes[i];
  return at + f.length;
}

// A fixed form.
inline CodeOffset Emit(Form form, CodeOffset at, uint8_t* code, CodeMode mode = kNativeMode) {
  return PutForm(kInstructionForms[form], at, code, mode);
}

// A displacement form; the short or the long encoding by the form's rule: the long one has
// mod 10 in place of 01 in the ModRM byte, and four displacement bytes.
inline CodeOffset Emit(Form form, CodeOffset at, int32_t disp, uint8_t* code,
                       CodeMode mode = kNativeMode) {
  const uint8_t kLongModRm = 0x40;
  at = PutForm(kInstructionForms[form], at, code, mode);
  const uint32_t d = static_cast<uint32_t>(disp);
  if (TakesShortDisplacement(disp)) {
    code[at] = static_cast<uint8_t>(d);
    return at + 1;
  }
  code[at - 1] = static_cast<uint8_t>(code[at - 1] + kLongModRm);
  for (uint32_t i = 0; i < 4; ++i) code[at + i] = static_cast<uint8_t>(d >> (8 * i));
  return at + 4;
}

}  // namespace kaldrix
