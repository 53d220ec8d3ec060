// POSIX stand-ins for the process heap and for executable memory.
#include <errno.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/system_memory.h"

namespace kaldrix {

namespace {

// munmap needs the mapping's length, and the library keeps no block sizes, so each
// code mapping starts with a header that remembers its length. The routine starts one
// header past the mapping's start, which keeps it 16-byte aligned.
const uint32_t kCodeHeader = 16;

uint8_t* MappingOf(uint8_t* code) { return code - kCodeHeader; }

}  // namespace

void* SystemHeapAllocate(uint32_t bytes) { return malloc(bytes == 0 ? 1 : bytes); }

void SystemHeapRelease(void* block) { free(block); }

uint8_t* SystemCodeAllocate(uint32_t bytes) {
  const size_t length = static_cast<size_t>(bytes) + kCodeHeader;
  if (length < bytes) return nullptr;
  void* map = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) return nullptr;
  *static_cast<size_t*>(map) = length;
  return static_cast<uint8_t*>(map) + kCodeHeader;
}

bool SystemCodeMakeWritable(uint8_t* code, uint32_t bytes) {
  return mprotect(MappingOf(code), static_cast<size_t>(bytes) + kCodeHeader,
                  PROT_READ | PROT_WRITE) == 0;
}

CodeProtectResult SystemCodeMakeExecutable(uint8_t* code, uint32_t bytes) {
  // x86 keeps instruction fetch coherent with stores; no cache flush is needed here.
  if (mprotect(MappingOf(code), static_cast<size_t>(bytes) + kCodeHeader, PROT_READ | PROT_EXEC) ==
      0) {
    return kCodeProtected;
  }
  // EACCES: memory-deny-write-execute, SELinux execmem, PaX MPROTECT; EPERM: a seccomp
  // filter or a security module. Either is the process's policy, not a passing shortage.
  return errno == EACCES || errno == EPERM ? kCodeRefused : kCodeFailed;
}

// mremap moves the old mapping's pages and page tables over instead of unmapping them and
// faulting fresh ones in. It takes one mapping whole: a block whose protection was changed
// over only part of it is two, and is unmapped and mapped afresh instead.
uint8_t* SystemCodeReplace(uint8_t* code, uint32_t bytes) {
  uint8_t* map = MappingOf(code);
  const size_t had = *reinterpret_cast<size_t*>(map);
  const size_t length = static_cast<size_t>(bytes) + kCodeHeader;
  void* moved = length < bytes ? MAP_FAILED : mremap(map, had, length, MREMAP_MAYMOVE);
  if (moved == MAP_FAILED) {
    munmap(map, had);
    return SystemCodeAllocate(bytes);
  }
  *static_cast<size_t*>(moved) = length;
  return static_cast<uint8_t*>(moved) + kCodeHeader;
}

void SystemCodeRelease(uint8_t* code) {
  uint8_t* map = MappingOf(code);
  // The header page may be read+execute now, which still allows this read.
  munmap(map, *reinterpret_cast<size_t*>(map));
}

bool SystemNoCodeRequested() {
  const char* value = getenv("KALDRIX_NO_JIT");
  return value && value[0] && !(value[0] == '0' && value[1] == 0);
}

}  // namespace kaldrix
