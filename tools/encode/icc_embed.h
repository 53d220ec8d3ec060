// An ICC profile put into encoded PNG and JPEG bytes, where the encoder has no place for
// one: an iCCP chunk after IHDR, APP2 segments after the JFIF header.
#pragma once

#include <string>

namespace kscale {

bool AddPngProfile(const std::string& profile, std::string* png);
bool AddJpegProfile(const std::string& profile, std::string* jpeg);

}  // namespace kscale
