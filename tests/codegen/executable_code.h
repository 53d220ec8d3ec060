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
  explicit ExecutableCode(const std::vector<uint8_t>& bytes)
      : ExecutableCode(bytes.data(), bytes.size()) {}
  ExecutableCode(const uint8_t* bytes, size_t length) : size_(static_cast<uint32_t>(length)) {
    code_ = CodeAllocate(size_);
    EXPECT_NE(code_, nullptr);
    if (!code_) return;
    memcpy(code_, bytes, length);
    EXPECT_TRUE(CodeMakeExecutable(code_, size_));
  }
  ~ExecutableCode() {
    if (code_) CodeRelease(code_);
  }
  ExecutableCode(const ExecutableCode&) = delete;
  ExecutableCode& operator=(const ExecutableCode&) = delete;

  const uint8_t* get() const { return code_; }

 private:
  uint32_t size_;
  uint8_t* code_ = nullptr;
};
