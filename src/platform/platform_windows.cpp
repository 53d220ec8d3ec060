// The Win32 process heap and VirtualAlloc'd code blocks.
#include <windows.h>

#include "platform/system_memory.h"

namespace kaldrix {

void* SystemHeapAllocate(uint32_t bytes) { return HeapAlloc(GetProcessHeap(), 0, bytes); }

void SystemHeapRelease(void* block) { HeapFree(GetProcessHeap(), 0, block); }

uint8_t* SystemCodeAllocate(uint32_t bytes) {
  return static_cast<uint8_t*>(
      VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
}

// Arbitrary Code Guard (ProcessDynamicCodePolicy) refuses executable protections with this;
// older SDK headers lack the name.
const DWORD kDynamicCodeBlocked = 1655;

bool SystemCodeMakeWritable(uint8_t* code, uint32_t bytes) {
  DWORD old;
  return VirtualProtect(code, bytes, PAGE_READWRITE, &old) != 0;
}

CodeProtectResult SystemCodeMakeExecutable(uint8_t* code, uint32_t bytes) {
  DWORD old;
  if (VirtualProtect(code, bytes, PAGE_EXECUTE_READ, &old) == 0) {
    return GetLastError() == kDynamicCodeBlocked ? kCodeRefused : kCodeFailed;
  }
  return FlushInstructionCache(GetCurrentProcess(), code, bytes) != 0 ? kCodeProtected
                                                                      : kCodeFailed;
}

void SystemCodeRelease(uint8_t* code) { VirtualFree(code, 0, MEM_RELEASE); }

uint8_t* SystemCodeReplace(uint8_t* code, uint32_t bytes) {
  SystemCodeRelease(code);
  return SystemCodeAllocate(bytes);
}

// The module has no C runtime, so no getenv.
bool SystemNoCodeRequested() {
  char value[2];
  const DWORD n = GetEnvironmentVariableA("KALDRIX_NO_JIT", value, sizeof value);
  // n is the length when it fits, or the size needed (with the terminator) when not.
  if (n == 0) return false;
  return n >= sizeof value || value[0] != '0';
}

}  // namespace kaldrix
