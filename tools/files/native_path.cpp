/*
 * Carries UTF-8 paths and system error codes between the tool and the platform. On Windows a path
 * passes through Widen() just before _wfopen(), and the system's UTF-16 message texts come back
 * through Narrow(); elsewhere the bytes of a path reach fopen() unchanged. Both converters return
 * early for an empty string, because the Windows calls treat a length of zero as an error.
 */
#include "files/native_path.h"

#include <string.h>

#ifdef _WIN32
#include <windows.h>
#endif

namespace kscale {

std::string ErrnoText(int err) { return strerror(err); }

#ifdef _WIN32

std::wstring Widen(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  // With no output buffer the call only measures, in UTF-16 units; the explicit length keeps a
  // terminator out of the count.
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], n);
  return wide;
}

std::string Narrow(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &utf8[0], n, nullptr,
                      nullptr);
  return utf8;
}

std::string WindowsErrorText(unsigned long code) {
  wchar_t* text = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string result = n > 0 ? Narrow(std::wstring(text, n)) : std::string();
  // FormatMessageW allocated this buffer, so LocalFree() must release it, after the copy above is
  // made.
  if (text != nullptr) LocalFree(text);
  // The system's texts end in ".\r\n"; messages are single lines without a full stop.
  while (!result.empty() && strchr("\r\n. ", result.back()) != nullptr) result.pop_back();
  for (char& c : result) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return result.empty() ? "Windows error " + std::to_string(code) : result;
}

FILE* OpenFile(const std::string& path, const char* mode) {
  return _wfopen(Widen(path).c_str(), Widen(mode).c_str());
}

#else

FILE* OpenFile(const std::string& path, const char* mode) { return fopen(path.c_str(), mode); }

#endif

}  // namespace kscale
