#pragma once

#include <stdint.h>

// Runs a generated row routine on one source row: saves ebx, ecx, esi, edi and ebp, loads
// esi and edi, and makes a near call to the routine's first byte. In assembly because the
// routine needs every general register, ebx included, which -fPIC code reserves.
extern "C" void RunRowRoutine(const uint8_t* srcRow, uint8_t* dstRow, const uint8_t* routine);
