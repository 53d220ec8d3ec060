#pragma once

#include <stdint.h>

#include "codegen/encoder.h"
#include "tables/tap_entry.h"

namespace kaldrix {

// Writes the straight-line routine that resamples one row: entered with esi at the source
// row and edi at a destination buffer (rsi and rdi on x86-64), it writes dstWidth bytes,
// restores esi and edi and returns. Changes eax, ebx, ecx, edx and the flags (on x86-64
// the upper halves of rbx, rcx and rdx too, which the 32-bit writes clear). The code
// buffer must hold CodeBufferBytes(dstWidth) bytes. Returns the routine's length in bytes.
CodeOffset GenerateRowRoutine(int32_t dstWidth, const TapEntry* columns, uint8_t* code);

// Appends the averaging of al (sample A) and ah (sample B) for a weight of 1 to 3,
// leaving the result in al. Returns the offset past it.
CodeOffset EmitBlend(uint32_t weight, CodeOffset at, uint8_t* code);

}  // namespace kaldrix
