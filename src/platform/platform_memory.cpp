// The platform layer over the system's calls, with every call reported to the test hook
// (which the shipped modules compile away) and failed when a test asks.
#include "platform/platform.h"
#include "platform/platform_hook.h"
#include "platform/system_memory.h"

void* HeapAllocate(uint32_t bytes) {
  void* block = PlatformHookShouldFail(kHeapAllocate) ? nullptr : SystemHeapAllocate(bytes);
  PlatformHookRecord(kHeapAllocate, bytes, block, block == nullptr);
  return block;
}

void HeapRelease(void* block) {
  PlatformHookRecord(kHeapRelease, 0, block, false);
  SystemHeapRelease(block);
}

uint8_t* CodeAllocate(uint32_t bytes) {
  uint8_t* code = PlatformHookShouldFail(kCodeAllocate) ? nullptr : SystemCodeAllocate(bytes);
  PlatformHookRecord(kCodeAllocate, bytes, code, code == nullptr);
  return code;
}

bool CodeMakeWritable(uint8_t* code, uint32_t bytes) {
  const bool ok =
      !PlatformHookShouldFail(kCodeMakeWritable) && SystemCodeProtect(code, bytes, false);
  PlatformHookRecord(kCodeMakeWritable, bytes, code, !ok);
  return ok;
}

bool CodeMakeExecutable(uint8_t* code, uint32_t bytes) {
  const bool ok =
      !PlatformHookShouldFail(kCodeMakeExecutable) && SystemCodeProtect(code, bytes, true);
  PlatformHookRecord(kCodeMakeExecutable, bytes, code, !ok);
  return ok;
}

void CodeRelease(uint8_t* code) {
  PlatformHookRecord(kCodeRelease, 0, code, false);
  SystemCodeRelease(code);
}
