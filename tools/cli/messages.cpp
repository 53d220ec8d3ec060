#include "cli/messages.h"

#include <stdio.h>

#include <atomic>

namespace kscale {

namespace {

// The length of the well-formed UTF-8 sequence of a printable character at text[i], or 0.
size_t Utf8Length(const std::string& text, size_t i) {
  const unsigned char c = static_cast<unsigned char>(text[i]);
  size_t n;
  unsigned long code;
  if (c >= 0xc2 && c <= 0xdf) {
    n = 2, code = c & 0x1f;
  } else if (c >= 0xe0 && c <= 0xef) {
    n = 3, code = c & 0x0f;
  } else if (c >= 0xf0 && c <= 0xf4) {
    n = 4, code = c & 0x07;
  } else {
    return 0;
  }
  if (i + n > text.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    const unsigned char t = static_cast<unsigned char>(text[i + k]);
    if ((t & 0xc0) != 0x80) return 0;
    code = (code << 6) | (t & 0x3f);
  }
  const unsigned long least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < least[n] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
  // C1 controls, the line and paragraph separators that end a line elsewhere, and the
  // bidirectional controls that would reorder the rest of the line on a terminal.
  if (code < 0xa0 || code == 0x2028 || code == 0x2029) return 0;
  if (code == 0x061c || code == 0x200e || code == 0x200f || (code >= 0x202a && code <= 0x202e) ||
      (code >= 0x2066 && code <= 0x2069)) {
    return 0;
  }
  return n;
}

}  // namespace

std::string Printable(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    const size_t n = c >= 0x80 ? Utf8Length(text, i) : 0;
    if (n > 0) {
      out.append(text, i, n);
      i += n;
      continue;
    }
    char escaped[5];
    snprintf(escaped, sizeof escaped, "\\x%02X", c);
    out += escaped;
    ++i;
  }
  return out;
}

namespace {
std::atomic<bool> gClearLine(false);
}  // namespace

void ClearProgressBeforeReports(bool clear) { gClearLine = clear; }

void Report(const std::string& name, const std::string& problem) {
  // On a terminal showing a batch's progress line, the message takes its place; the line
  // is drawn again below it.
  const std::string line = std::string(gClearLine ? "\r\x1b[K" : "") + "kaldrix-scale: " +
                           (name.empty() ? std::string() : Printable(name) + ": ") +
                           Printable(problem) + "\n";
  fputs(line.c_str(), stderr);
  fflush(stderr);
}

void Warn(const std::string& name, const std::string& problem) {
  Report(name, "warning: " + problem);
}

}  // namespace kscale
