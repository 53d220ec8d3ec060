/*
 * Rewrites a block, then its own output, and walks that output's first IFD by hand; the first
 * check to fail gives the returned text.
 */
#include "exif_property.h"

#include "decode/orientation.h"
#include "encode/exif_rewrite.h"

namespace {

// Any first byte but 'I' reads as big-endian; s must reach at + bytes.
uint32_t Read(const std::string& s, size_t at, int bytes) {
  const bool little = s[0] == 'I';
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) {
    const uint32_t b = static_cast<uint8_t>(s[at + size_t(i)]);
    v |= little ? b << (8 * i) : b << (8 * (bytes - 1 - i));
  }
  return v;
}

}  // namespace

std::string CheckExifRewrite(const uint8_t* data, size_t size) {
  const std::string in(reinterpret_cast<const char*>(data), size);
  const int width = 1 + static_cast<int>(size % 5000), height = 1 + static_cast<int>(size % 77);
  std::string once, twice, why;
  if (!kscale::RewriteExif(in, width, height, &once, &why)) {
    // Refusing a damaged block is allowed, if a reason comes with it.
    return why.empty() ? "refused without a reason" : "";
  }
  if (!kscale::RewriteExif(once, width, height, &twice, &why)) {
    return "its own block refused: " + why;
  }
  if (twice != once) return "rewriting its own block changed it";
  if (kscale::ExifOrientation(once) != 1) return "an orientation other than 1";
  const size_t ifd = Read(once, 4, 4);
  // Skips the 2-byte count and 12-byte entries: 4 entries at 8 put the link at 58.
  const size_t next = ifd + 2 + 12 * Read(once, ifd, 2);
  if (next + 4 > once.size() || Read(once, next, 4) != 0) return "an IFD after the first";
  return "";
}
