#ifdef _WIN32
#define _CRT_RAND_S  // rand_s()
#endif
#include "files/output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <atomic>

#include "files/native_path.h"

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <sys/random.h>
#include <unistd.h>
#endif

namespace kscale {

namespace {

// The temporary files of the outputs being written (one per file of a batch being
// written at once), for the signal handler: unlinking a name is safe inside a handler,
// std::string is not. A slot is in use while its first character is not zero; that
// character is written last and cleared first, so the handler never sees a name half
// written.
#ifdef _WIN32
using PendingChar = wchar_t;
constexpr size_t kPendingLength = 32768;
#else
using PendingChar = char;
constexpr size_t kPendingLength = 4096;
#endif
constexpr int kPendingSlots = kMaxOutputsAtOnce;
PendingChar gPending[kPendingSlots][kPendingLength];
std::atomic<bool> gSlotTaken[kPendingSlots];

#ifdef _WIN32
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGBREAK};
#else
// Every signal whose default action ends the process and that a handler can catch.
constexpr int kCleanupSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGPIPE,   SIGALRM, SIGTERM, SIGUSR1,
                                   SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGPOLL};
#endif

extern "C" void RemovePendingAndDie(int sig) {
  for (int i = 0; i < kPendingSlots; ++i) {
    if (reinterpret_cast<volatile PendingChar*>(gPending[i])[0] == 0) continue;
#ifdef _WIN32
    DeleteFileW(gPending[i]);
#else
    unlink(gPending[i]);
#endif
  }
  // Ends the process by the same signal once the handler returns and it is unblocked.
  signal(sig, SIG_DFL);
  raise(sig);
}

// Blocks the cleanup signals while the pending name and the file it names change together.
class SignalsHeld {
 public:
#ifdef _WIN32
  SignalsHeld() {}
#else
  SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kCleanupSignals) sigaddset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, &saved_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

 private:
  sigset_t saved_;
#endif
};

int TakeSlot() {
  for (int i = 0; i < kPendingSlots; ++i) {
    bool expected = false;
    if (gSlotTaken[i].compare_exchange_strong(expected, true)) return i;
  }
  return -1;
}

void SetPending(int slot, const std::string& path) {
#ifdef _WIN32
  const std::wstring name = Widen(path);
#else
  const std::string& name = path;
#endif
  PendingChar* to = gPending[slot];
  memcpy(to + 1, name.c_str() + 1, name.size() * sizeof(PendingChar));
  std::atomic_signal_fence(std::memory_order_seq_cst);
  reinterpret_cast<volatile PendingChar*>(to)[0] = name[0];
}

void ClearPending(int slot) {
  reinterpret_cast<volatile PendingChar*>(gPending[slot])[0] = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
}

bool FitsPending(const std::string& path) { return path.size() + 1 < kPendingLength; }

// The longest file name the system takes, in bytes of UTF-8 (Windows counts UTF-16 units,
// of which a UTF-8 byte is at most one).
constexpr size_t kNameMax = 255;
constexpr size_t kTempSuffix = sizeof(".kaldrix-12345678.tmp") - 1;

// The start of a temporary name beside `target`: its name, cut short (at a character's
// start) where the name and the suffix would not fit the system's limit.
std::string TempStem(const std::string& target) {
#ifdef _WIN32
  const size_t slash = target.find_last_of("/\\:");
#else
  const size_t slash = target.rfind('/');
#endif
  const size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
  size_t keep = target.size() - nameAt;
  if (keep + kTempSuffix > kNameMax) {
    keep = kNameMax - kTempSuffix;
    while (keep > 0 && (static_cast<unsigned char>(target[nameAt + keep]) & 0xc0) == 0x80) --keep;
  }
  return target.substr(0, nameAt + keep) + ".kaldrix-";
}

// Eight random letters and digits for a temporary name.
std::string RandomTag() {
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[8] = {};
#ifdef _WIN32
  for (unsigned char& b : bytes) {
    unsigned int r = 0;
    rand_s(&r);
    b = static_cast<unsigned char>(r);
  }
#else
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    // Exclusive creation keeps a guessed name harmless; randomness only avoids retries.
    static unsigned long counter = 0;
    unsigned long seed = static_cast<unsigned long>(time(nullptr)) ^ (getpid() << 16) ^ ++counter;
    for (unsigned char& b : bytes) {
      seed = seed * 1103515245u + 12345u;
      b = static_cast<unsigned char>(seed >> 16);
    }
  }
#endif
  std::string tag;
  for (unsigned char b : bytes) tag += kAlphabet[b % (sizeof kAlphabet - 1)];
  return tag;
}

#ifdef _WIN32

std::string LastError() { return WindowsErrorText(GetLastError()); }

// Reserved device names (NUL, CON, COM1 ...), with or without an extension, and \\.\ paths.
bool IsWindowsDevice(const std::string& path) {
  if (path.compare(0, 4, "\\\\.\\") == 0) return true;
  const size_t slash = path.find_last_of("/\\:");
  std::string base = path.substr(slash == std::string::npos ? 0 : slash + 1);
  base = base.substr(0, base.find('.'));
  for (char& c : base) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  static const char* const kNames[] = {"NUL", "CON", "PRN", "AUX", "CONOUT$"};
  for (const char* name : kNames) {
    if (base == name) return true;
  }
  return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
         base[3] >= '1' && base[3] <= '9';
}

#else

std::string LastError() { return ErrnoText(errno); }

std::string Directory(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// /dev/stdout, /dev/stderr, /dev/fd/N and /proc/self/fd/N name a descriptor this process
// already holds: writing to that descriptor keeps whatever the parent set up (an append,
// a pipe, a terminal), where opening the name anew would not.
bool DescriptorName(const std::string& path, int* fd) {
  if (path == "/dev/stdout") {
    *fd = 1;
    return true;
  }
  if (path == "/dev/stderr") {
    *fd = 2;
    return true;
  }
  for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    const size_t n = strlen(prefix);
    if (path.compare(0, n, prefix) == 0 && path.size() > n && path.size() - n <= 6 &&
        path.find_first_not_of("0123456789", n) == std::string::npos) {
      *fd = atoi(path.c_str() + n);
      return true;
    }
  }
  return false;
}

// The path of the file an open descriptor refers to, with every symbolic link resolved
// by the kernel (which applies its rules for links in shared directories).
bool ResolvedPath(int fd, std::string* path) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char buffer[4096];
  const ssize_t n = readlink(link, buffer, sizeof buffer);
  if (n <= 0 || n >= static_cast<ssize_t>(sizeof buffer) || buffer[0] != '/') return false;
  path->assign(buffer, static_cast<size_t>(n));
  return true;
}

#endif

// Renames the finished temporary file over the target.
bool ReplaceTarget(const std::string& temp, const std::string& target, bool haveOld,
                   std::string* error) {
#ifdef _WIN32
  // A read-only file is replaced as on Linux, where the folder decides, and the new file
  // is read-only too: the attribute would stop the move, and the temporary file lacks it.
  const std::wstring wideTarget = Widen(target);
  const DWORD attributes =
      haveOld ? GetFileAttributesW(wideTarget.c_str()) : INVALID_FILE_ATTRIBUTES;
  const bool readOnly =
      attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (readOnly) SetFileAttributesW(wideTarget.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  const bool moved = MoveFileExW(Widen(temp).c_str(), wideTarget.c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
  if (!moved) *error = "cannot replace the file: " + LastError();
  if (readOnly) {
    const DWORD now = GetFileAttributesW(wideTarget.c_str());
    if (now != INVALID_FILE_ATTRIBUTES) {
      SetFileAttributesW(wideTarget.c_str(), now | FILE_ATTRIBUTE_READONLY);
    }
  }
  return moved;
#else
  (void)haveOld;
  if (rename(temp.c_str(), target.c_str()) == 0) return true;
  *error = "cannot replace the file: " + LastError();
  return false;
#endif
}

}  // namespace

void InstallCleanupHandlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int sig : kCleanupSignals) {
#ifdef _WIN32
    if (signal(sig, RemovePendingAndDie) == SIG_IGN) signal(sig, SIG_IGN);
#else
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction action = {};
    action.sa_handler = RemovePendingAndDie;
    sigemptyset(&action.sa_mask);
    for (int other : kCleanupSignals) sigaddset(&action.sa_mask, other);
    sigaction(sig, &action, nullptr);
#endif
  }
}

std::string InputName(const std::string& path) {
  return path == "-" ? std::string("standard input") : path;
}

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Open(const std::string& path, std::string* error) {
  name_ = path;
  if (path == "-") {
    name_ = "standard output";
    direct_ = true;
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    stream_ = stdout;
    return true;
  }
  InstallCleanupHandlers();
#ifdef _WIN32
  if (IsWindowsDevice(path)) return OpenDirect(path, error);
  struct _stat64 st;
  if (_wstat64(Widen(path).c_str(), &st) == 0) {
    if ((st.st_mode & S_IFMT) == S_IFDIR) {
      *error = "cannot write: it is a directory";
      return false;
    }
    haveOld_ = true;
  }
  target_ = path;
#else
  int fd = -1;
  if (DescriptorName(path, &fd)) return OpenDescriptor(fd, error);
    // What the name finally points to, without opening it for writing (which would block on
    // a FIFO and truncate a file).
#ifdef O_PATH
  const int probe = open(path.c_str(), O_PATH | O_CLOEXEC);
#else
  const int probe = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
#endif
  if (probe >= 0) {
    bool direct = false;
    if (!ExamineExisting(path, probe, &direct, error)) return false;
    if (direct) return OpenDirect(path, error);
  } else if (errno == ENOENT) {
    struct stat lst;
    if (lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
      *error = "cannot write: it is a symbolic link to a missing file";
      return false;
    }
    target_ = path;
  } else {
    *error = "cannot write: " + LastError();
    return false;
  }
#endif
  return OpenTemporary(error);
}

#ifndef _WIN32
bool OutputFile::OpenDescriptor(int fd, std::string* error) {
  const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  stream_ = copy >= 0 ? fdopen(copy, "wb") : nullptr;
  if (stream_ == nullptr) {
    *error = "cannot write: " + LastError();
    if (copy >= 0) close(copy);
    return false;
  }
  direct_ = true;
  return true;
}

bool OutputFile::ExamineExisting(const std::string& path, int probe, bool* direct,
                                 std::string* error) {
  struct stat st;
  const bool known = fstat(probe, &st) == 0;
  const int err = errno;
  std::string resolved;
  const bool haveResolved = known && ResolvedPath(probe, &resolved);
  close(probe);
  if (!known) {
    *error = "cannot write: " + ErrnoText(err);
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    *error = "cannot write: it is a directory";
    return false;
  }
  *direct = !S_ISREG(st.st_mode);
  if (*direct) return true;
  if (haveResolved) {
    target_ = resolved;
  } else {
    char* real = realpath(path.c_str(), nullptr);
    target_ = real != nullptr ? real : path;
    free(real);
  }
  haveOld_ = true;
  oldMode_ = st.st_mode & 07777;
  oldUid_ = st.st_uid;
  oldGid_ = st.st_gid;
  if (st.st_nlink > 1) {
    const bool one = st.st_nlink == 2;
    note_ = "has " + std::to_string(st.st_nlink - 1) + " other hard link" + (one ? "" : "s") +
            ", which keep" + (one ? "s" : "") + " the old contents: this name gets a new file";
  }
  return true;
}
#endif

bool OutputFile::OpenDirect(const std::string& path, std::string* error) {
#ifdef _WIN32
  stream_ = OpenFile(path, "wb");
#else
  // No O_TRUNC: a device or a FIFO has nothing to cut, and the name may have become a file.
  const int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  stream_ = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (fd >= 0 && stream_ == nullptr) close(fd);
#endif
  if (stream_ == nullptr) {
    *error = "cannot write: " + ErrnoText(errno);
    return false;
  }
  direct_ = true;
  return true;
}

bool OutputFile::OpenTemporary(std::string* error) {
  const std::string stem = TempStem(target_);
  if (!FitsPending(stem + "12345678.tmp")) {
    *error = "cannot write: the path is too long";
    return false;
  }
  slot_ = TakeSlot();
  if (slot_ < 0) {
    *error = "cannot write: too many outputs at once";
    return false;
  }
  int fd = -1;
#if defined(O_TMPFILE) && !defined(_WIN32)
  // A file system without O_TMPFILE says so with one of these; a named file serves there.
  // KALDRIX_SCALE_NAMED_TEMP makes the tool use the named file everywhere (for tests).
  // The file is named at Commit() through /proc, so without /proc it cannot be.
  if (getenv("KALDRIX_SCALE_NAMED_TEMP") == nullptr && access("/proc/self/fd", X_OK) == 0) {
    fd = open(Directory(target_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, haveOld_ ? 0600 : 0666);
    if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      *error = "cannot write: " + LastError();
      return false;
    }
    anonymous_ = fd >= 0;
  }
#endif
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    const std::string name = stem + RandomTag() + ".tmp";
    SignalsHeld held;
#ifdef _WIN32
    fd = _wopen(Widen(name).c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY | _O_NOINHERIT,
                _S_IREAD | _S_IWRITE);
#else
    // O_EXCL never follows a link planted under the name, and never opens a file already
    // there; the mode is set below, once the file is ours.
    fd = open(name.c_str(), O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_NOCTTY | O_CLOEXEC,
              haveOld_ ? 0600 : 0666);
#endif
    if (fd >= 0) {
      temp_ = name;
      SetPending(slot_, name);
    } else if (errno != EEXIST) {
      *error = "cannot write: " + ErrnoText(errno);
      return false;
    }
  }
  if (fd < 0) {
    *error = "cannot write: no free temporary name beside the file";
    return false;
  }
#ifndef _WIN32
  if (haveOld_) {
    // The owner first (where allowed), since a change of owner clears set-id bits.
    if ((oldUid_ != geteuid() || oldGid_ != getegid()) &&
        fchown(fd, static_cast<uid_t>(oldUid_), static_cast<gid_t>(oldGid_)) != 0) {
      if (fchown(fd, static_cast<uid_t>(-1), static_cast<gid_t>(oldGid_)) != 0) {
        // Not allowed: the new file is the user's own, as any file the user writes.
      }
    }
    fchmod(fd, static_cast<mode_t>(oldMode_));
  }
#endif
  stream_ = fdopen(fd, "wb");
  if (stream_ == nullptr) {
    const int err = errno;
    close(fd);
    Discard();
    *error = "cannot write: " + ErrnoText(err);
    return false;
  }
  return true;
}

bool OutputFile::CommitDirect(std::string* error) {
  const bool ok = fflush(stream_) == 0 && !ferror(stream_);
  const int err = errno;
  bool closed = true;
  if (stream_ != stdout) closed = fclose(stream_) == 0;
  const int closeErr = errno;
  stream_ = nullptr;
  if (!ok || !closed) {
    *error = "cannot write: " + ErrnoText(ok ? closeErr : err);
    return false;
  }
  return true;
}

bool OutputFile::NameAnonymous(std::string* error) {
#ifndef _WIN32
  if (!anonymous_) return true;
  // Named now, as exclusively as it was created.
  char self[64];
  snprintf(self, sizeof self, "/proc/self/fd/%d", fileno(stream_));
  for (int attempt = 0; temp_.empty() && attempt < 100; ++attempt) {
    const std::string name = TempStem(target_) + RandomTag() + ".tmp";
    SignalsHeld held;
    if (linkat(AT_FDCWD, self, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      temp_ = name;
      SetPending(slot_, name);
    } else if (errno != EEXIST) {
      *error = "cannot write: " + LastError();
      return false;
    }
  }
  if (temp_.empty()) {
    *error = "cannot write: no free temporary name beside the file";
    return false;
  }
#else
  (void)error;
#endif
  return true;
}

bool OutputFile::Commit(std::string* error) {
  if (direct_) return CommitDirect(error);
  bool ok = fflush(stream_) == 0 && !ferror(stream_);
  // The data reaches the disk before the name does, so a crash after the rename cannot
  // leave an empty or partial file under it.
#ifdef _WIN32
  ok = ok && _commit(_fileno(stream_)) == 0;
#else
  ok = ok && (fsync(fileno(stream_)) == 0 || errno == EINVAL || errno == EROFS);
#endif
  if (!ok) *error = "cannot write: " + ErrnoText(errno);
  if (!ok || !NameAnonymous(error)) {
    Discard();
    return false;
  }
  const bool closed = fclose(stream_) == 0;
  const int err = errno;
  stream_ = nullptr;
  if (!closed) *error = "cannot write: " + ErrnoText(err);
  if (!closed || !ReplaceTarget(temp_, target_, haveOld_, error)) {
    Discard();
    return false;
  }
  {
    SignalsHeld held;
    temp_.clear();
    ClearPending(slot_);
  }
  ReleaseSlot();
#ifndef _WIN32
  // The rename itself is on disk once the directory is.
  const int dir = open(Directory(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
#endif
  return true;
}

void OutputFile::Discard() {
  if (stream_ != nullptr && stream_ != stdout) fclose(stream_);
  stream_ = nullptr;
  if (!temp_.empty()) {
    SignalsHeld held;
#ifdef _WIN32
    DeleteFileW(Widen(temp_).c_str());
#else
    unlink(temp_.c_str());
#endif
    temp_.clear();
    ClearPending(slot_);
  }
  ReleaseSlot();
}

void OutputFile::ReleaseSlot() {
  if (slot_ >= 0) gSlotTaken[slot_] = false;
  slot_ = -1;
}

void BlockCleanupSignals() {
#ifndef _WIN32
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kCleanupSignals) sigaddset(&set, sig);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
#endif
}

}  // namespace kscale
