// An input opened once: its first bytes tell the format, and whoever reads on takes them
// first, so that a pipe, a FIFO or /dev/stdin works like a file.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

namespace kscale {

class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // Opens path ("-" is standard input) and reads up to `sniff` bytes from its start.
  bool Open(const std::string& path, size_t sniff, std::string* error);
  FILE* stream() const { return stream_; }
  // The bytes read so far by Open.
  const std::string& start() const { return start_; }
  // Everything: the start and the rest, at most `limit` bytes.
  bool ReadAll(size_t limit, std::vector<uint8_t>* bytes, std::string* error);
  // Done with it: Windows cannot replace a file that is still open, and the output may be
  // the input.
  void Close();

 private:
  FILE* stream_ = nullptr;
  bool owned_ = false;
  std::string start_;
};

}  // namespace kscale
