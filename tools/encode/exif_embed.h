// An EXIF block (a TIFF header onwards) put into encoded bytes: PNG's eXIf chunk after
// IHDR, JPEG's APP1 segment after the JFIF header, WebP's EXIF chunk.
#pragma once

#include <string>

namespace kscale {

bool AddPngExif(const std::string& exif, std::string* png);
// False when the block is larger than one APP1 segment holds.
bool AddJpegExif(const std::string& exif, std::string* jpeg);
bool AddWebpExif(const std::string& exif, std::string* webp);

}  // namespace kscale
