// Test builds of the library route every platform call through this hook, which can
// record the call and make it fail. The shipped modules are built without it.
#pragma once

#include <stdint.h>

namespace kaldrix {

enum PlatformCallKind : uint8_t {
  kHeapAllocate,
  kHeapRelease,
  kCodeAllocate,
  kCodeMakeWritable,
  kCodeMakeExecutable,
  kCodeRelease,
  kThreadStart,  // a band thread of the frames interface
  kThreadJoin,   // the same thread joined; `block` is the handle ThreadStart gave
};

// How the hook makes a call fail: as a passing shortage would, or, for a change to
// executable, as a system whose policy forbids executable memory does.
enum PlatformFailure : uint8_t {
  kNoFailure,
  kFailTransient,
  kFailRefused,
};

struct PlatformCall {
  PlatformCallKind kind;
  uint32_t bytes;     // 0 for releases
  const void* block;  // the block allocated, changed or released; null for a failed allocation
  bool failed;
};

#ifdef KALDRIX_TESTING
// How this call is to fail, if at all. Called before the system is asked.
PlatformFailure PlatformHookFailure(PlatformCallKind kind);
// Called after the call with what it did.
void PlatformHookRecord(PlatformCallKind kind, uint32_t bytes, const void* block, bool failed);
#else
inline PlatformFailure PlatformHookFailure(PlatformCallKind) { return kNoFailure; }
inline void PlatformHookRecord(PlatformCallKind, uint32_t, const void*, bool) {}
#endif

}  // namespace kaldrix
