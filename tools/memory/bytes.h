// A buffer whose memory is taken as it is written: its whole size is reserved as address
// space (and charged to the run's memory budget) up front, but committed only as the
// front grows from the start or the back from the end, so that a header declaring a huge
// picture over a few bytes of data costs what the data fills. Small buffers are plain heap
// memory, committed at once. Every byte reads zero until written.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "memory/memory_budget.h"

namespace kscale {

class Bytes {
 public:
  Bytes() = default;
  ~Bytes() { Free(); }
  Bytes(const Bytes&) = delete;
  Bytes& operator=(const Bytes&) = delete;
  Bytes(Bytes&& other) noexcept { swap(other); }
  Bytes& operator=(Bytes&& other) noexcept {
    swap(other);
    return *this;
  }

  // size bytes, nothing committed (small buffers: all). Charges the budget for all of it:
  // may wait, or throw BudgetExceeded or BudgetYield; std::bad_alloc without the address
  // space.
  void Reserve(size_t size);
  // size bytes, all committed, every byte `value`.
  void assign(size_t size, uint8_t value);
  // Makes [begin, end) usable: the back grows down to `begin` when the range lies past the
  // front and ends within a step of the back, otherwise the front grows up to `end`.
  void Commit(size_t begin, size_t end) {
    if (end <= front_ || begin >= back_) return;
    Grow(begin, end);
  }
  void CommitAll() { Commit(0, size_); }

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  uint8_t& operator[](size_t i) { return data_[i]; }
  const uint8_t& operator[](size_t i) const { return data_[i]; }
  void swap(Bytes& other) noexcept;

 private:
  void Grow(size_t begin, size_t end);
  void Free();

  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t front_ = 0;  // [0, front_) is committed
  size_t back_ = 0;   // and so is [back_, size_)
  bool mapped_ = false;
  MemoryCharge charge_;
};

}  // namespace kscale
