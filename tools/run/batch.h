// A batch: every input scaled into a folder, several at once.
#pragma once

#include "cli/options.h"

namespace kscale {

// The output name of an input under --name's pattern: %s the input's name without its
// extension, %e the extension (without the dot), %% a %.
std::string BatchOutputName(const std::string& pattern, const std::string& input);

// Runs every input as its own job; the exit status is 1 if any failed, and every failure
// is named in the closing summary.
int RunBatch(const Options& options);

}  // namespace kscale
