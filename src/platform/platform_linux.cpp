// POSIX stand-ins for the process heap and for executable memory.
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/platform_hook.h"

namespace {

// munmap needs the mapping's length, and the library keeps no block sizes, so each
// code mapping starts with a header that remembers its length. The routine starts one
// header past the mapping's start, which keeps it 16-byte aligned.
const uint32_t kCodeHeader = 16;

uint8_t* MappingOf(uint8_t* code) { return code - kCodeHeader; }

bool Protect(uint8_t* code, uint32_t bytes, int prot) {
  uint8_t* start = MappingOf(code);
  return mprotect(start, static_cast<size_t>(bytes) + kCodeHeader, prot) == 0;
}

}  // namespace

void* HeapAllocate(uint32_t bytes) {
  if (PlatformHookShouldFail(kHeapAllocate)) {
    PlatformHookRecord(kHeapAllocate, bytes, nullptr, true);
    return nullptr;
  }
  void* block = malloc(bytes == 0 ? 1 : bytes);
  PlatformHookRecord(kHeapAllocate, bytes, block, block == nullptr);
  return block;
}

void HeapRelease(void* block) {
  PlatformHookRecord(kHeapRelease, 0, block, false);
  free(block);
}

uint8_t* CodeAllocate(uint32_t bytes) {
  if (PlatformHookShouldFail(kCodeAllocate)) {
    PlatformHookRecord(kCodeAllocate, bytes, nullptr, true);
    return nullptr;
  }
  size_t length = static_cast<size_t>(bytes) + kCodeHeader;
  if (length < bytes) {
    PlatformHookRecord(kCodeAllocate, bytes, nullptr, true);
    return nullptr;
  }
  void* map = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) {
    PlatformHookRecord(kCodeAllocate, bytes, nullptr, true);
    return nullptr;
  }
  *static_cast<size_t*>(map) = length;
  uint8_t* code = static_cast<uint8_t*>(map) + kCodeHeader;
  PlatformHookRecord(kCodeAllocate, bytes, code, false);
  return code;
}

bool CodeMakeWritable(uint8_t* code, uint32_t bytes) {
  bool ok =
      !PlatformHookShouldFail(kCodeMakeWritable) && Protect(code, bytes, PROT_READ | PROT_WRITE);
  PlatformHookRecord(kCodeMakeWritable, bytes, code, !ok);
  return ok;
}

bool CodeMakeExecutable(uint8_t* code, uint32_t bytes) {
  // x86 keeps instruction fetch coherent with stores; no cache flush is needed here.
  bool ok =
      !PlatformHookShouldFail(kCodeMakeExecutable) && Protect(code, bytes, PROT_READ | PROT_EXEC);
  PlatformHookRecord(kCodeMakeExecutable, bytes, code, !ok);
  return ok;
}

void CodeRelease(uint8_t* code) {
  PlatformHookRecord(kCodeRelease, 0, code, false);
  uint8_t* map = MappingOf(code);
  // The header page may be read+execute now, which still allows this read.
  munmap(map, *reinterpret_cast<size_t*>(map));
}
