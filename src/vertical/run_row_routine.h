#pragma once

#include <stdint.h>

namespace kaldrix {

// Runs a generated row routine on one source row: saves the registers that the C calling
// convention keeps and the routine changes (ebx, ecx, esi, edi and ebp on 32-bit x86; rbx
// for System V AMD64; rbx, rsi and rdi for Microsoft x64), loads esi and edi (rsi and rdi),
// and makes a near call to the routine's first byte. In assembly because the routine needs
// every general register, ebx included, which -fPIC code reserves on 32-bit x86.
extern "C" void RunRowRoutine(const uint8_t* srcRow, uint8_t* dstRow, const uint8_t* routine);

}  // namespace kaldrix
