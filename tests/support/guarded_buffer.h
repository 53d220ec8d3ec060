// Test memory placed against a no-access page, so that a read or write past the end (or,
// with kGuardBefore, before the start) faults at once. Generated code and inline assembly
// are invisible to AddressSanitizer; a guard page is not.
#pragma once

#include <stddef.h>
#include <stdint.h>

class GuardedBuffer {
 public:
  enum Placement { kGuardAfter, kGuardBefore };
  explicit GuardedBuffer(size_t size, Placement placement = kGuardAfter);
  ~GuardedBuffer();
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  // No more writes: a stray store into a source plane faults.
  void MakeReadOnly();

 private:
  uint8_t* map_ = nullptr;
  size_t mapSize_ = 0;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  uint8_t* usable_ = nullptr;
  size_t usableSize_ = 0;
};

// The first byte of a no-access page: any use of an address the library should have left
// alone faults there.
uint8_t* NoAccessAddress();
