/*
 * Reads a whole input, a named file or standard input for "-", in two steps. Open takes up to
 * sniff bytes into start_; ReadAll copies those and carries on from where the stream stands.
 * Nothing is rewound, so pipes work too, but ReadAll needs a successful Open before it and yields
 * the full content only once.
 */
#include "files/input_file.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include "files/native_path.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace kscale {

namespace {

// A failed read need not set errno; EIO then stands in, so the message does not report success.
std::string ReadError() {
  return std::string("cannot read: ") + strerror(errno != 0 ? errno : EIO);
}

}  // namespace

InputFile::~InputFile() { Close(); }

// Standard input is let go but not closed, as owned_ is set only for a file opened here.
void InputFile::Close() {
  if (owned_ && stream_ != nullptr) fclose(stream_);
  stream_ = nullptr;
  owned_ = false;
}

bool InputFile::Open(const std::string& path, size_t sniff, std::string* error) {
  if (path == "-") {
#ifdef _WIN32
    // In text mode Windows would turn CR LF into LF and take a Ctrl-Z byte for the end.
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    stream_ = stdin;
  } else {
    stream_ = OpenFile(path, "rb");
    if (stream_ == nullptr) {
      *error = std::string("cannot open: ") + strerror(errno);
      return false;
    }
    owned_ = true;
  }
  start_.resize(sniff);
  errno = 0;
  const size_t n = fread(&start_[0], 1, sniff, stream_);
  start_.resize(n);
  if (n < sniff && ferror(stream_)) {
    *error = ReadError();
    return false;
  }
  return true;
}

bool InputFile::ReadAll(size_t limit, std::vector<uint8_t>* bytes, std::string* error) {
  bytes->assign(start_.begin(), start_.end());
  struct stat st;
  if (fstat(fileno(stream_), &st) == 0 && (st.st_mode & S_IFMT) == S_IFREG && st.st_size > 0 &&
      static_cast<unsigned long long>(st.st_size) <= limit) {
    bytes->reserve(static_cast<size_t>(st.st_size));
  }
  uint8_t chunk[65536];
  errno = 0;
  for (;;) {
    const size_t n = fread(chunk, 1, sizeof chunk, stream_);
    if (n == 0) break;
    // Compared with the room left: with a limit of 100 and 90 held, 10 more pass and 11 are
    // refused. The subtraction is unsigned, so start_ must itself fit within limit.
    if (n > limit - bytes->size()) {
      *error = "is larger than " + std::to_string(limit >> 20) +
               " MiB, too large for a picture within --max-pixels";
      return false;
    }
    bytes->insert(bytes->end(), chunk, chunk + n);
  }
  if (ferror(stream_)) {
    *error = ReadError();
    return false;
  }
  return true;
}

}  // namespace kscale
