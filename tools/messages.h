// Messages on standard error: one line each, of printable text.
#pragma once

#include <string>

namespace kscale {

// The text with every byte that a terminal would act on or that is not part of valid
// UTF-8 written as \xNN: control bytes (newline and escape included), DEL, the C1 controls
// and stray or overlong sequences. Printable ASCII and well-formed UTF-8 pass unchanged.
std::string Printable(const std::string& text);

// Writes "kaldrix-scale: NAME: PROBLEM" (or "kaldrix-scale: PROBLEM" without a name) as one
// printable line.
void Report(const std::string& name, const std::string& problem);

}  // namespace kscale
