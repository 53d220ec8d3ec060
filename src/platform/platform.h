// The only interface to the operating system: heap blocks for the context, scratch
// blocks and row tables, and code blocks for generated routines.
//
// Code blocks are never writable and executable at once: a new block is writable,
// CodeMakeExecutable turns it read+execute once a routine is written, and
// CodeMakeWritable turns it back before the next routine is written into it.
#pragma once

#include <stdint.h>

// A block of at least `bytes` bytes, contents undefined, or null.
void* HeapAllocate(uint32_t bytes);
void HeapRelease(void* block);

// A writable, non-executable block of at least `bytes` bytes, or null.
uint8_t* CodeAllocate(uint32_t bytes);
// `bytes` counts from the block's start and may be less than its size. Both return false
// when the system refuses the change; the block's protection is then unknown.
bool CodeMakeWritable(uint8_t* code, uint32_t bytes);
bool CodeMakeExecutable(uint8_t* code, uint32_t bytes);
void CodeRelease(uint8_t* code);
