// An output that appears under its name only once it is complete.
#pragma once

#include <stdio.h>

#include <string>

namespace kscale {

// A regular file (existing or new) is written to a temporary file created exclusively in
// the directory of the file the name finally points to (through symbolic links), with the
// existing file's mode and, where the system allows it, its owner; Commit() syncs it and
// renames it over that file, so a failure or a catchable signal leaves no partial file and
// an existing file untouched. On Linux the temporary file has no name until Commit()
// (O_TMPFILE) links it, just before the rename: only SIGKILL (or a crash) in that short
// window leaves one NAME.kaldrix-XXXXXXXX.tmp behind, which the tool never removes later
// since it cannot prove the file its own. A name too long for the temporary name's suffix
// is cut short in the temporary name only.
//
// "-", /dev/stdout and /dev/fd/N write to that descriptor; a device, a FIFO or a socket is
// opened and written directly, never replaced.
//
// An existing file with further hard links is replaced like any other: its other names
// keep the old contents (note() says so), as writing it in place could harm it.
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
  // Something the user should know about how the output is written, or empty.
  const std::string& note() const { return note_; }
  // Flushes, syncs, closes and renames. On failure the temporary file is gone.
  bool Commit(std::string* error);

 private:
  bool OpenDirect(const std::string& path, std::string* error);
  // Linux: a descriptor the process holds (/dev/stdout, /dev/fd/N), and what an existing
  // name is (through `probe`, opened on it): a regular file to replace, or *direct.
  bool OpenDescriptor(int fd, std::string* error);
  bool ExamineExisting(const std::string& path, int probe, bool* direct, std::string* error);
  bool OpenTemporary(std::string* error);
  bool CommitDirect(std::string* error);
  bool NameAnonymous(std::string* error);  // links an O_TMPFILE file under a temporary name
  void Discard();
  void ReleaseSlot();

  std::string name_;
  std::string note_;
  std::string target_;  // the file finally replaced
  std::string temp_;    // its temporary name, once it has one
  FILE* stream_ = nullptr;
  int slot_ = -1;           // where the signal handler finds the temporary name
  bool direct_ = false;     // written in place: standard output, a device, a FIFO
  bool anonymous_ = false;  // an O_TMPFILE file, named only at Commit()
  bool haveOld_ = false;    // an existing file is replaced
  unsigned oldMode_ = 0;
  long long oldUid_ = -1;
  long long oldGid_ = -1;
};

// How many outputs may be pending (written, not yet committed) at once: a batch runs at
// most this many files at a time.
constexpr int kMaxOutputsAtOnce = 64;

// Makes every catchable signal that would end the process (unless the parent set it to
// be ignored) remove the pending temporary file first; the process then still ends by
// that signal.
void InstallCleanupHandlers();

// Blocks those signals in the calling thread (a batch's workers), so that the handler
// runs on the main thread.
void BlockCleanupSignals();

// The name that messages use for a path: "standard input" for "-".
std::string InputName(const std::string& path);

}  // namespace kscale
