// Paths and system errors as the tool's messages and files see them. Paths are UTF-8
// strings throughout the tool; on Windows they become UTF-16 only at the system call, so
// names outside the ANSI code page open as they do everywhere else.
#pragma once

#include <stdio.h>

#include <string>

namespace kscale {

// fopen() of a UTF-8 path.
FILE* OpenFile(const std::string& path, const char* mode);

// The text of an errno value.
std::string ErrnoText(int err);

#ifdef _WIN32
std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& wide);
// The system's text for a GetLastError() code, on one line.
std::string WindowsErrorText(unsigned long code);
#endif

}  // namespace kscale
