// Messages on standard error: one line each, of printable text.
#pragma once

#include <string>

namespace kscale {

// The text with every byte that a terminal would act on or that is not part of valid
// UTF-8 written as \xNN: control bytes (newline and escape included), DEL, the C1 controls,
// the bidirectional controls (U+202A..U+202E, U+2066..U+2069 and the marks) and stray or
// overlong sequences. Printable ASCII and other well-formed UTF-8 pass unchanged.
std::string Printable(const std::string& text);

// Writes "kaldrix-scale: NAME: PROBLEM" (or "kaldrix-scale: PROBLEM" without a name) as one
// printable line.
void Report(const std::string& name, const std::string& problem);

// While a progress line is drawn on a terminal, each report first clears it.
void ClearProgressBeforeReports(bool clear);

// Report() of "warning: PROBLEM", which --quiet does not hide.
void Warn(const std::string& name, const std::string& problem);

}  // namespace kscale
