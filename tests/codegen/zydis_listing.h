// Reads machine code back with Zydis, a disassembler that shares nothing with the library's
// encoder, and puts each instruction in the notation of the form listing: Intel syntax with
// operand sizes, the memory displacement written "disp" and returned apart.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "form_listing.h"

// False, with a description in *error, at the first instruction that does not decode, that
// carries a prefix (in 64-bit mode: other than REX.W on lea) or an SIB byte, or that
// branches anywhere but a final ret. The code is decoded in the given processor mode, and
// its instructions matched against the forms' texts in that mode's spelling.
bool DisassembleWithZydis(const uint8_t* code, size_t length, std::vector<Insn>* out,
                          std::string* error, kaldrix::CodeMode mode = kaldrix::kNativeMode);
