// When a plane's code block changes protection. A routine is written into a read+write
// block and the block turns read+execute only when a call is about to run the routine:
// from SSSE3 on the row plan serves nearly every geometry, and each protection change is a
// system call and a flush of the address translations, which on a virtual machine costs
// more than preparing a small plane. Whether the block is executable now is kept beside it,
// so a rewrite asks for write access only when the block has lost it, and a cached call
// asks for nothing. A block is never writable and executable at once.
#pragma once

#include <stdint.h>

#include "platform/platform.h"

namespace kaldrix {

// What a code block is now. A block that has never been executable may be moved as it grows
// (CodeReplace); one that has held running code is not, so that no emulator or tool that
// tracks code by its address meets a routine it has seen somewhere else.
enum CodeState : uint32_t {
  kCodeFresh = 0,     // read+write, never executable since it was obtained
  kCodeRunnable = 1,  // read+execute
  kCodeReopened = 2,  // read+write again after it was executable
};

// Before a routine is written into a block already held: one made executable turns
// writable again. False when that failed.
inline bool ReopenCode(uint8_t* code, uint32_t bytes, uint32_t* state) {
  if (*state != kCodeRunnable) return true;
  if (!CodeMakeWritable(code, bytes)) return false;
  *state = kCodeReopened;
  return true;
}

// Before the routine runs: the block turns executable unless it is already, or the owner
// runs without code. A refusal by the system's policy sets *withoutCode, never cleared, so
// no block is asked for again. False only on another failure, with the block still
// read+write.
inline bool MakeCodeRunnable(uint8_t* code, uint32_t bytes, uint32_t* state,
                             uint32_t* withoutCode) {
  if (*state == kCodeRunnable || *withoutCode) return true;
  switch (CodeMakeExecutable(code, bytes)) {
    case kCodeProtected:
      *state = kCodeRunnable;
      return true;
    case kCodeRefused:
      *withoutCode = 1;
      return true;
    default:
      return false;
  }
}

// A block that grows: released and a new one obtained, which may be the old one moved when
// it never held running code. Null when that failed, the old block released either way.
inline uint8_t* GrowCode(uint8_t* code, uint32_t bytes, uint32_t* state) {
  uint8_t* grown = code ? CodeReplace(code, bytes, *state == kCodeFresh) : CodeAllocate(bytes);
  *state = kCodeFresh;
  return grown;
}

}  // namespace kaldrix
