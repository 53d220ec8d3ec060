/*
 * Maps whole pages with an inaccessible page on either side and places the requested bytes against
 * one of the two. A failed mapping or protection change aborts the process, so a constructed
 * buffer has both guards in place.
 */
#include "support/guarded_buffer.h"

#include <stdlib.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

size_t PageSize() {
#if defined(_WIN32)
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
#else
  return static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
}

uint8_t* MapPages(size_t bytes) {
#if defined(_WIN32)
  return static_cast<uint8_t*>(
      VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
#else
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
#endif
}

void Protect(uint8_t* p, size_t bytes, bool readable, bool writable) {
#if defined(_WIN32)
  DWORD old;
  DWORD prot = !readable ? PAGE_NOACCESS : writable ? PAGE_READWRITE : PAGE_READONLY;
  if (!VirtualProtect(p, bytes, prot, &old)) abort();
#else
  int prot = (readable ? PROT_READ : 0) | (writable ? PROT_WRITE : 0);
  if (mprotect(p, bytes, prot) != 0) abort();
#endif
}

}  // namespace

GuardedBuffer::GuardedBuffer(size_t size, Placement placement) : size_(size) {
  const size_t page = PageSize();
  // Rounds up to whole pages: with 4096-byte pages, 5000 becomes 8192 and 4096 stays. A size of 0
  // stays 0 here and gets one page below.
  usableSize_ = (size + page - 1) / page * page;
  if (usableSize_ == 0) usableSize_ = page;
  mapSize_ = usableSize_ + 2 * page;
  map_ = MapPages(mapSize_);
  if (!map_) abort();
  usable_ = map_ + page;
  Protect(map_, page, false, false);
  Protect(usable_ + usableSize_, page, false, false);
  // For 5000 bytes in 8192, kGuardAfter starts the data at offset 3192. The slack on the other
  // side is ordinary accessible memory.
  data_ = placement == kGuardAfter ? usable_ + usableSize_ - size : usable_;
}

GuardedBuffer::~GuardedBuffer() {
#if defined(_WIN32)
  VirtualFree(map_, 0, MEM_RELEASE);
#else
  munmap(map_, mapSize_);
#endif
}

void GuardedBuffer::MakeReadOnly() { Protect(usable_, usableSize_, true, false); }

uint8_t* NoAccessAddress() {
  // With size 0 and the guard after, data() is the start of the trailing guard page. The static
  // keeps it mapped between calls.
  static GuardedBuffer page(0);
  return page.data();
}
