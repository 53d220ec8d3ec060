// What each operating system provides under the platform layer, and nothing more: the
// calls themselves, with no test hook. platform_memory.cpp builds the layer on these once
// for every system.
#pragma once

#include <stdint.h>

#include "platform/platform.h"

namespace kaldrix {

void* SystemHeapAllocate(uint32_t bytes);
void SystemHeapRelease(void* block);

// A writable, non-executable block, or null.
uint8_t* SystemCodeAllocate(uint32_t bytes);
// Read+write; false when the system refuses.
bool SystemCodeMakeWritable(uint8_t* code, uint32_t bytes);
// Read+execute with the instruction cache made coherent, or which kind of failure.
CodeProtectResult SystemCodeMakeExecutable(uint8_t* code, uint32_t bytes);
void SystemCodeRelease(uint8_t* code);
// Releases a read+write block that was never executable and returns a writable,
// non-executable one of at least `bytes`, or null with the old one released all the same.
// The system may move the old block's pages over (their contents are not promised), which
// spares it unmapping them, mapping fresh ones and faulting them in.
uint8_t* SystemCodeReplace(uint8_t* code, uint32_t bytes);

// The value of KALDRIX_NO_JIT selects the no-code path.
bool SystemNoCodeRequested();

}  // namespace kaldrix
