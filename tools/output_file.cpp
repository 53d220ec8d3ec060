/*
 * Output bytes go to a temporary file beside the target, and a rename puts them in place once
 * every write has succeeded. Open() creates that file and keeps its name twice: in temp_ for the
 * normal path and in the plain buffer gPendingTemp for the signal handler. Commit() and Discard()
 * clear both together, so neither path removes a file that has already been renamed. Standard
 * output skips all of this and is only flushed.
 */
#include "output_file.h"

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <windows.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

namespace kscale {

namespace {

// The temporary file of the output being written, for the interrupt handler: removing a
// file by name is safe inside a signal handler, std::string is not.
char gPendingTemp[4096];

extern "C" void RemovePendingAndExit(int sig) {
  if (gPendingTemp[0] != '\0') remove(gPendingTemp);
  // With the default action back in place, raising the signal again ends the process as that
  // signal would, so a parent sees an interrupt rather than an ordinary exit.
  signal(sig, SIG_DFL);
  raise(sig);
}

std::string SystemError(int err) { return strerror(err); }

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == S_IFDIR;
}

bool ReplaceFile(const std::string& from, const std::string& to) {
#ifdef _WIN32
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
  return rename(from.c_str(), to.c_str()) == 0;
#endif
}

}  // namespace

std::string InputName(const std::string& path) {
  return path == "-" ? std::string("standard input") : path;
}

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Open(const std::string& path, std::string* error) {
  path_ = path;
  if (path == "-") {
    name_ = "standard output";
    toStdout_ = true;
#ifdef _WIN32
    // In text mode Windows would expand each newline byte of the image to two bytes.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    stream_ = stdout;
    return true;
  }
  name_ = path;
  if (IsDirectory(path)) {
    *error = "cannot write: it is a directory";
    return false;
  }
  temp_ = path + ".kaldrix-" + std::to_string(getpid()) + ".tmp";
  // Equality is refused too, because the terminating zero needs the last byte of the buffer.
  if (temp_.size() >= sizeof(gPendingTemp)) {
    *error = "cannot write: the path is too long";
    return false;
  }
  stream_ = fopen(temp_.c_str(), "wb");
  if (stream_ == nullptr) {
    *error = "cannot write: " + SystemError(errno);
    return false;
  }
  // The name is complete before the handlers are installed, and it is set only once the file
  // exists.
  memcpy(gPendingTemp, temp_.c_str(), temp_.size() + 1);
  signal(SIGINT, RemovePendingAndExit);
  signal(SIGTERM, RemovePendingAndExit);
  return true;
}

bool OutputFile::Commit(std::string* error) {
  if (toStdout_) {
    if (fflush(stdout) != 0 || ferror(stdout)) {
      *error = "cannot write: " + SystemError(errno);
      return false;
    }
    return true;
  }
  // Both results are taken before the stream goes: fclose() may overwrite errno, and it can fail
  // itself while flushing the last buffered bytes.
  const bool failed = ferror(stream_) != 0;
  const int err = errno;
  const bool closed = fclose(stream_) == 0;
  // Cleared so that Discard() does not close the stream a second time.
  stream_ = nullptr;
  if (failed || !closed) {
    *error = "cannot write: " + SystemError(failed ? err : errno);
    Discard();
    return false;
  }
  if (!ReplaceFile(temp_, path_)) {
    *error = "cannot replace the file: " + SystemError(errno);
    Discard();
    return false;
  }
  temp_.clear();
  gPendingTemp[0] = '\0';
  return true;
}

void OutputFile::Discard() {
  if (stream_ != nullptr && !toStdout_) fclose(stream_);
  stream_ = nullptr;
  if (!temp_.empty()) {
    gPendingTemp[0] = '\0';
    remove(temp_.c_str());
    temp_.clear();
  }
}

}  // namespace kscale
