// The Win32 process heap and VirtualAlloc'd code blocks.
#include <windows.h>

#include "platform/system_memory.h"

void* SystemHeapAllocate(uint32_t bytes) { return HeapAlloc(GetProcessHeap(), 0, bytes); }

void SystemHeapRelease(void* block) { HeapFree(GetProcessHeap(), 0, block); }

uint8_t* SystemCodeAllocate(uint32_t bytes) {
  return static_cast<uint8_t*>(
      VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
}

bool SystemCodeProtect(uint8_t* code, uint32_t bytes, bool executable) {
  DWORD old;
  if (!executable) return VirtualProtect(code, bytes, PAGE_READWRITE, &old) != 0;
  return VirtualProtect(code, bytes, PAGE_EXECUTE_READ, &old) != 0 &&
         FlushInstructionCache(GetCurrentProcess(), code, bytes) != 0;
}

void SystemCodeRelease(uint8_t* code) { VirtualFree(code, 0, MEM_RELEASE); }
