#include "files/batch_names.h"

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <map>

#include "files/native_path.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace kscale {

namespace {

// Which file a name is: device and inode, or volume serial and file ID on Windows.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t file = 0;
  bool operator<(const FileIdentity& o) const {
    return device != o.device ? device < o.device : file < o.file;
  }
};

// The file a path finally points to (through symbolic links), if it exists.
bool Identify(const std::string& path, FileIdentity* id) {
#ifdef _WIN32
  // No access asked for: the ID of a file another process holds open is still there.
  const HANDLE h =
      CreateFileW(Widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  if (!known) return false;
  id->device = info.dwVolumeSerialNumber;
  id->file = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
#else
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  id->device = static_cast<uint64_t>(st.st_dev);
  id->file = static_cast<uint64_t>(st.st_ino);
  return true;
#endif
}

std::string AsciiLower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// A name as a file system that ignores case compares it: letters of every script on
// Windows (the system's own case mapping), ASCII letters elsewhere.
std::string FoldCase(const std::string& name) {
#ifdef _WIN32
  std::wstring wide = Widen(name);
  if (!wide.empty()) CharLowerBuffW(&wide[0], static_cast<DWORD>(wide.size()));
  return Narrow(wide);
#else
  return AsciiLower(name);
#endif
}

// Whether the folder's file system takes names that differ only in case for one name
// (Windows, macOS, FAT, casefolded ext4): a file made under a lower-case name is looked up
// under the upper-case one. Asked only when two new outputs differ only in case.
bool FolderIgnoresCase(const std::string& folder) {
  const bool slash = !folder.empty() && (folder.back() == '/' || folder.back() == '\\');
  const std::string prefix = folder + (slash ? "" : "/");
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
#ifdef _WIN32
    const unsigned process = static_cast<unsigned>(GetCurrentProcessId());
#else
    const unsigned process = static_cast<unsigned>(getpid());
#endif
    char tag[16];
    snprintf(tag, sizeof tag, "%08x", (attempt * 2654435761u) ^ process);
    const std::string lower = prefix + ".kaldrix-case-" + tag + ".tmp";
    std::string upper = prefix + ".KALDRIX-CASE-" + tag + ".TMP";
    for (size_t i = prefix.size(); i < upper.size(); ++i) {
      if (upper[i] >= 'a' && upper[i] <= 'z') upper[i] = static_cast<char>(upper[i] - 'a' + 'A');
    }
#ifdef _WIN32
    const HANDLE h = CreateFileW(
        Widen(lower).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      return true;  // cannot tell: the system's own default
    }
    FileIdentity a, b;
    const bool same = Identify(lower, &a) && Identify(upper, &b) && !(a < b) && !(b < a);
    CloseHandle(h);
    return same;
#else
    const int fd = open(lower.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;  // cannot tell: the system's own default
    }
    FileIdentity a, b;
    const bool same = Identify(lower, &a) && Identify(upper, &b) && !(a < b) && !(b < a);
    close(fd);
    unlink(lower.c_str());
    return same;
#endif
  }
#ifdef _WIN32
  return true;
#else
  return false;
#endif
}

#ifdef _WIN32
// CON, PRN, AUX, NUL, COM1-9, LPT1-9 (and the superscript digits Windows also reserves),
// whatever follows a dot and whatever the case: "nul.png" is the null device too.
bool IsReservedDeviceName(const std::string& name) {
  std::string base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  base = AsciiLower(base);
  for (const char* reserved : {"con", "prn", "aux", "nul", "conin$", "conout$"}) {
    if (base == reserved) return true;
  }
  if (base.compare(0, 3, "com") != 0 && base.compare(0, 3, "lpt") != 0) return false;
  const std::string digit = base.substr(3);
  return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\xc2\xb9" ||
         digit == "\xc2\xb2" || digit == "\xc2\xb3";
}
#endif

}  // namespace

std::string OutputNameProblem(const std::string& name) {
  if (name.empty()) return "is empty";
  if (name == "." || name == "..") return "is '" + name + "', a folder";
#ifdef _WIN32
  if (name.find_first_of("/\\") != std::string::npos) {
    return "has a path separator: it must be a name inside the output folder";
  }
  if (name.find(':') != std::string::npos) return "has a ':' (a drive or a stream)";
  if (IsReservedDeviceName(name)) return "is a device name of Windows";
  if (name.back() == '.' || name.back() == ' ') {
    return "ends in a dot or a space, which Windows drops";
  }
#else
  if (name.find('/') != std::string::npos) {
    return "has a path separator: it must be a name inside the output folder";
  }
#endif
  return std::string();
}

std::vector<std::string> OutputConflicts(const std::vector<std::string>& inputs,
                                         const std::vector<std::string>& outputs,
                                         const std::string& folder) {
  std::map<FileIdentity, size_t> inputFiles;  // the first input that is each file
  for (size_t i = 0; i < inputs.size(); ++i) {
    FileIdentity id;
    if (Identify(inputs[i], &id)) inputFiles.emplace(id, i);
  }
  std::vector<std::string> conflicts(outputs.size());
  std::map<FileIdentity, size_t> existing;          // existing outputs, by the job that has each
  std::map<std::string, size_t> exact;              // new outputs, by name
  std::map<std::string, size_t> folded;             // new outputs, by name without case
  std::vector<std::pair<size_t, size_t>> caseOnly;  // (earlier, later): new, differing in case
  for (size_t i = 0; i < outputs.size(); ++i) {
    FileIdentity id;
    if (Identify(outputs[i], &id)) {
      const auto input = inputFiles.find(id);
      if (input != inputFiles.end()) {
        const std::string& other = inputs[input->second];
        conflicts[i] =
            "its output " + outputs[i] + " is " +
            (input->second == i ? std::string("the input itself") : "the batch's input " + other) +
            ", which it would overwrite (write to another folder, or "
            "another --name)";
        continue;
      }
      const auto first = existing.emplace(id, i);
      if (!first.second)
        conflicts[i] =
            "its output " + outputs[i] + " is also " + inputs[first.first->second] + "'s";
      continue;
    }
    const auto same = exact.emplace(outputs[i], i);
    if (!same.second) {
      conflicts[i] = "its output " + outputs[i] + " is also " + inputs[same.first->second] + "'s";
      continue;
    }
    const auto fold = folded.emplace(FoldCase(outputs[i]), i);
    if (!fold.second) caseOnly.emplace_back(fold.first->second, i);
  }
  if (!caseOnly.empty() && FolderIgnoresCase(folder)) {
    for (const auto& pair : caseOnly) {
      conflicts[pair.second] = "its output " + outputs[pair.second] + " is also " +
                               inputs[pair.first] + "'s (as " + outputs[pair.first] +
                               ": this folder's file system ignores case)";
    }
  }
  return conflicts;
}

}  // namespace kscale
