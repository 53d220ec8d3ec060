// The extension a batch gives the output of an input whose name has none, so that "%e"
// (the default "%s.%e") still makes a usable name: the source format's, or png for a
// format the tool cannot write (GIF, PNM), told from the file's first bytes.
#pragma once

#include <string>

namespace kscale {

// `input` itself when its base name has an extension or its first bytes tell no format;
// else `input` with the extension added (the file is only named that way for the batch's
// output name, never opened under it).
std::string WithSourceExtension(const std::string& input);

}  // namespace kscale
