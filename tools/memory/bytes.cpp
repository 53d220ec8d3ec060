#include "memory/bytes.h"

#include <string.h>

#include <algorithm>
#include <new>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace kscale {

namespace {

// Below this a buffer is heap memory: the pages a picture of a few rows takes are not
// worth a mapping of their own.
constexpr size_t kMappedFrom = size_t{1} << 20;
// The back or the front grows by at least this much at a time.
constexpr size_t kCommitStep = size_t{1} << 20;

size_t PageSize() {
#ifdef _WIN32
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
#else
  return static_cast<size_t>(sysconf(_SC_PAGESIZE));
#endif
}

bool CommitPages(uint8_t* at, size_t bytes) {
#ifdef _WIN32
  return VirtualAlloc(at, bytes, MEM_COMMIT, PAGE_READWRITE) != nullptr;
#else
  return mprotect(at, bytes, PROT_READ | PROT_WRITE) == 0;
#endif
}

}  // namespace

void Bytes::Reserve(size_t size) {
  Free();
  charge_.Add(size);
  if (size < kMappedFrom) {
    data_ = size > 0 ? new uint8_t[size]() : nullptr;
    size_ = size;
    front_ = size;
    back_ = size;
    return;
  }
#ifdef _WIN32
  void* at = VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS);
  if (at == nullptr) throw std::bad_alloc();
#else
  // No access until committed: a write past what was committed faults at once.
  void* at = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (at == MAP_FAILED) throw std::bad_alloc();
#endif
  data_ = static_cast<uint8_t*>(at);
  size_ = size;
  front_ = 0;
  back_ = size;
  mapped_ = true;
}

void Bytes::assign(size_t size, uint8_t value) {
  Reserve(size);
  CommitAll();
  if (value != 0) memset(data_, value, size);
}

void Bytes::Grow(size_t begin, size_t end) {
  const size_t page = PageSize();
  if (begin > front_ && end >= (back_ > kCommitStep ? back_ - kCommitStep : 0)) {
    // The back, down to the page of `begin` and at least a step further.
    size_t from =
        back_ - begin < kCommitStep ? (back_ > kCommitStep ? back_ - kCommitStep : 0) : begin;
    from = std::max(from / page * page, front_ / page * page);
    if (!CommitPages(data_ + from, back_ - from)) throw std::bad_alloc();
    back_ = from;
  } else {
    // The front, to the page after `end` and at least a step further.
    size_t to = std::max(end, front_ + kCommitStep);
    to = std::min((to + page - 1) / page * page, back_);
    const size_t from = front_ / page * page;
    if (!CommitPages(data_ + from, to - from)) throw std::bad_alloc();
    front_ = to;
  }
  if (front_ >= back_) front_ = back_ = size_;
}

void Bytes::swap(Bytes& other) noexcept {
  std::swap(data_, other.data_);
  std::swap(size_, other.size_);
  std::swap(front_, other.front_);
  std::swap(back_, other.back_);
  std::swap(mapped_, other.mapped_);
  std::swap(charge_, other.charge_);
}

void Bytes::Free() {
  if (mapped_) {
#ifdef _WIN32
    VirtualFree(data_, 0, MEM_RELEASE);
#else
    munmap(data_, size_);
#endif
  } else {
    delete[] data_;
  }
  data_ = nullptr;
  size_ = front_ = back_ = 0;
  mapped_ = false;
  charge_.Release();
}

}  // namespace kscale
