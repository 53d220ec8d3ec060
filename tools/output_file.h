// An output that appears under its name only once it is complete.
#pragma once

#include <stdio.h>

#include <string>

namespace kscale {

// A file is written under a temporary name beside the final one and renamed over it by
// Commit(), so a failure (or an interrupt) leaves no partial file behind and an existing
// file of that name untouched. "-" is standard output, written directly.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Removes the temporary file unless Commit() succeeded.
  ~OutputFile();

  bool Open(const std::string& path, std::string* error);
  FILE* stream() const { return stream_; }
  // Name for messages: the path, or "standard output".
  const std::string& name() const { return name_; }
  // Flushes, closes and renames. On failure the temporary file is gone.
  bool Commit(std::string* error);

 private:
  void Discard();

  std::string path_;
  std::string name_;
  std::string temp_;
  FILE* stream_ = nullptr;
  bool toStdout_ = false;
};

// The name that messages use for a path: "standard input" for "-".
std::string InputName(const std::string& path);

}  // namespace kscale
