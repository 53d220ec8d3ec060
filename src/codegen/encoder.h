// Writes one instruction form at a write offset into a code buffer and returns the offset
// just past it. Checks nothing: the caller keeps every byte inside the buffer. The mode is
// the processor's own unless a caller asks for the other one's bytes.
#pragma once

#include <stdint.h>

#include "codegen/instruction_forms.h"

// A fixed form.
int32_t Emit(Form form, int32_t at, uint8_t* code, CodeMode mode = kNativeMode);
// A displacement form; the short or the long encoding by the form's rule.
int32_t Emit(Form form, int32_t at, int32_t disp, uint8_t* code, CodeMode mode = kNativeMode);

// Whether a displacement form takes its one-byte displacement for disp.
bool TakesShortDisplacement(int32_t disp);
