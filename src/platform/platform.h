// The only interface to the operating system: heap blocks for the context, scratch
// blocks and row tables, and code blocks for generated routines.
//
// Code blocks are never writable and executable at once: a new block is writable,
// CodeMakeExecutable turns it read+execute before a routine written into it runs, and
// CodeMakeWritable turns it back before the next routine is written (runnable_code.h).
#pragma once

#include <stdint.h>

namespace kaldrix {

// What a request for read+execute got. A refusal is the system's policy (a process that
// may not gain executable memory: Linux's memory-deny-write-execute, a seccomp filter,
// SELinux execmem, Windows' dynamic-code policy) and will not change while the process
// runs; any other failure may be transient, as running out of memory is.
enum CodeProtectResult : uint8_t {
  kCodeProtected,
  kCodeRefused,
  kCodeFailed,
};

// A block of at least `bytes` bytes, contents undefined, or null.
void* HeapAllocate(uint32_t bytes);
void HeapRelease(void* block);

// Keeps *block at least `bytes` long, *held being its size: a block too small is released
// and a new one allocated (its contents are not carried over). False when `bytes` passes
// 32 bits or the heap refuses; *block is then null and *held 0.
template <typename T>
bool HoldHeapBlock(T** block, uint32_t* held, uint64_t bytes) {
  if (*block && *held >= bytes) return true;
  if (*block) HeapRelease(*block);
  *block = nullptr;
  *held = 0;
  if (bytes > 0xFFFFFFFFu) return false;
  *block = static_cast<T*>(HeapAllocate(static_cast<uint32_t>(bytes)));
  if (*block) *held = static_cast<uint32_t>(bytes);
  return *block != nullptr;
}

// A writable, non-executable block of at least `bytes` bytes, or null.
uint8_t* CodeAllocate(uint32_t bytes);
// `bytes` counts from the block's start and may be less than its size. Both fail when the
// system refuses the change; after a failure to make it writable its protection is
// unknown, after a failure to make it executable it is still read+write.
bool CodeMakeWritable(uint8_t* code, uint32_t bytes);
CodeProtectResult CodeMakeExecutable(uint8_t* code, uint32_t bytes);
void CodeRelease(uint8_t* code);
// CodeRelease of a block, then CodeAllocate, as one request: a plane's code block that
// grows. Null when the allocation failed, the old block released either way; what the
// new block holds is not promised. A block that was never executable (`movable`) may be
// moved and extended by the system rather than unmapped and mapped afresh.
uint8_t* CodeReplace(uint8_t* code, uint32_t bytes, bool movable);

// True when the environment asks for no generated code to run (KALDRIX_NO_JIT set to
// anything but "" or "0"). Read when a context is created.
bool NoCodeRequested();

}  // namespace kaldrix
