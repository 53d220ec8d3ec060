// What each operating system provides under the platform layer, and nothing more: the
// calls themselves, with no test hook. platform_memory.cpp builds the layer on these once
// for every system.
#pragma once

#include <stdint.h>

void* SystemHeapAllocate(uint32_t bytes);
void SystemHeapRelease(void* block);

// A writable, non-executable block, or null.
uint8_t* SystemCodeAllocate(uint32_t bytes);
// Read+write, or read+execute with the instruction cache made coherent; false when the
// system refuses.
bool SystemCodeProtect(uint8_t* code, uint32_t bytes, bool executable);
void SystemCodeRelease(uint8_t* code);
