// The platform layer over the system's calls, with every call reported to the test hook
// (which the shipped modules compile away) and failed when a test asks.
#include "platform/platform.h"
#include "platform/platform_hook.h"
#include "platform/system_memory.h"

namespace kaldrix {

// Turns each request into a question to the hook, a system call if no failure is ordered, and a
// record of the outcome. The callers thus see an ordered failure just as they would see a real
// one. Releases cannot be made to fail, and they are recorded before the block is given up, so
// another thread handed the same address cannot record its allocation first.
void* HeapAllocate(uint32_t bytes) {
  void* block = PlatformHookFailure(kHeapAllocate) ? nullptr : SystemHeapAllocate(bytes);
  PlatformHookRecord(kHeapAllocate, bytes, block, block == nullptr);
  return block;
}

void HeapRelease(void* block) {
  PlatformHookRecord(kHeapRelease, 0, block, false);
  SystemHeapRelease(block);
}

uint8_t* CodeAllocate(uint32_t bytes) {
  uint8_t* code = PlatformHookFailure(kCodeAllocate) ? nullptr : SystemCodeAllocate(bytes);
  PlatformHookRecord(kCodeAllocate, bytes, code, code == nullptr);
  return code;
}

bool CodeMakeWritable(uint8_t* code, uint32_t bytes) {
  // An ordered failure skips the system call, so the block keeps the protection it had; after a
  // real failure that is unknown.
  const bool ok = !PlatformHookFailure(kCodeMakeWritable) && SystemCodeMakeWritable(code, bytes);
  PlatformHookRecord(kCodeMakeWritable, bytes, code, !ok);
  return ok;
}

CodeProtectResult CodeMakeExecutable(uint8_t* code, uint32_t bytes) {
  CodeProtectResult result;
  // The kind of failure matters here: MakeCodeRunnable gives up generated code for good on a
  // refusal, but leaves the block's state alone on a transient failure, so a later call tries
  // again.
  switch (PlatformHookFailure(kCodeMakeExecutable)) {
    case kFailTransient:
      result = kCodeFailed;
      break;
    case kFailRefused:
      result = kCodeRefused;
      break;
    default:
      result = SystemCodeMakeExecutable(code, bytes);
      break;
  }
  PlatformHookRecord(kCodeMakeExecutable, bytes, code, result != kCodeProtected);
  return result;
}

// Reported as the release and the allocation it stands for.
uint8_t* CodeReplace(uint8_t* code, uint32_t bytes, bool movable) {
  PlatformHookRecord(kCodeRelease, 0, code, false);
  uint8_t* fresh;
  // Even an ordered failure gives up the old block, since callers drop their pointer to it
  // whatever comes back.
  if (PlatformHookFailure(kCodeAllocate)) {
    SystemCodeRelease(code);
    fresh = nullptr;
  } else if (movable) {
    fresh = SystemCodeReplace(code, bytes);
  } else {
    SystemCodeRelease(code);
    fresh = SystemCodeAllocate(bytes);
  }
  PlatformHookRecord(kCodeAllocate, bytes, fresh, fresh == nullptr);
  return fresh;
}

void CodeRelease(uint8_t* code) {
  PlatformHookRecord(kCodeRelease, 0, code, false);
  SystemCodeRelease(code);
}

bool NoCodeRequested() { return SystemNoCodeRequested(); }

}  // namespace kaldrix
