// Code bytes copied into memory that can run them, through the library's own platform
// layer: writable while filled, read+execute afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "platform/platform.h"

class ExecutableCode {
 public:
  // `skew` bytes of int3 come first: a routine holds no absolute address and no relative
  // branch, so it must run the same from any byte address.
  explicit ExecutableCode(const std::vector<uint8_t>& bytes, size_t skew = 0)
      : ExecutableCode(bytes.data(), bytes.size(), skew) {}
  ExecutableCode(const uint8_t* bytes, size_t length, size_t skew = 0)
      : size_(static_cast<uint32_t>(length + skew)), skew_(skew) {
    block_ = kaldrix::CodeAllocate(size_);
    EXPECT_NE(block_, nullptr);
    if (!block_) return;
    memset(block_, 0xCC, skew);
    memcpy(block_ + skew, bytes, length);
    EXPECT_EQ(kaldrix::CodeMakeExecutable(block_, size_), kaldrix::kCodeProtected);
  }
  ~ExecutableCode() {
    if (block_) kaldrix::CodeRelease(block_);
  }
  ExecutableCode(const ExecutableCode&) = delete;
  ExecutableCode& operator=(const ExecutableCode&) = delete;

  const uint8_t* get() const { return block_ ? block_ + skew_ : nullptr; }

 private:
  uint32_t size_;
  size_t skew_;
  uint8_t* block_ = nullptr;
};
