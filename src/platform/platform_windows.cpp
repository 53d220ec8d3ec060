// The Win32 process heap and VirtualAlloc'd code blocks.
#include <windows.h>

#include "platform/platform.h"
#include "platform/platform_hook.h"

void* HeapAllocate(uint32_t bytes) {
  if (PlatformHookShouldFail(kHeapAllocate)) {
    PlatformHookRecord(kHeapAllocate, bytes, nullptr, true);
    return nullptr;
  }
  void* block = HeapAlloc(GetProcessHeap(), 0, bytes);
  PlatformHookRecord(kHeapAllocate, bytes, block, block == nullptr);
  return block;
}

void HeapRelease(void* block) {
  PlatformHookRecord(kHeapRelease, 0, block, false);
  HeapFree(GetProcessHeap(), 0, block);
}

uint8_t* CodeAllocate(uint32_t bytes) {
  if (PlatformHookShouldFail(kCodeAllocate)) {
    PlatformHookRecord(kCodeAllocate, bytes, nullptr, true);
    return nullptr;
  }
  void* block = VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  PlatformHookRecord(kCodeAllocate, bytes, block, block == nullptr);
  return static_cast<uint8_t*>(block);
}

bool CodeMakeWritable(uint8_t* code, uint32_t bytes) {
  DWORD old;
  bool ok = !PlatformHookShouldFail(kCodeMakeWritable) &&
            VirtualProtect(code, bytes, PAGE_READWRITE, &old) != 0;
  PlatformHookRecord(kCodeMakeWritable, bytes, code, !ok);
  return ok;
}

bool CodeMakeExecutable(uint8_t* code, uint32_t bytes) {
  DWORD old;
  bool ok = !PlatformHookShouldFail(kCodeMakeExecutable) &&
            VirtualProtect(code, bytes, PAGE_EXECUTE_READ, &old) != 0 &&
            FlushInstructionCache(GetCurrentProcess(), code, bytes) != 0;
  PlatformHookRecord(kCodeMakeExecutable, bytes, code, !ok);
  return ok;
}

void CodeRelease(uint8_t* code) {
  PlatformHookRecord(kCodeRelease, 0, code, false);
  VirtualFree(code, 0, MEM_RELEASE);
}
