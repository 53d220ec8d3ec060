/*
 * Wraps an EXIF block in the framing PNG or JPEG expects and inserts it into the encoded bytes.
 */
#include "encode/exif_embed.h"

#include <stdint.h>

#include "encode/container_segments.h"

namespace kscale {

bool AddPngExif(const std::string& exif, std::string* png) {
  return InsertPngChunk("eXIf" + exif, png);
}

bool AddJpegExif(const std::string& exif, std::string* jpeg) {
  constexpr size_t kMost = 65535 - 2 - 6;  // less the length and "Exif\0\0"
  size_t at = 0;
  if (exif.size() > kMost || !JpegSegmentPlace(*jpeg, &at)) return false;
  std::string segment = "\xff\xe1";
  PutBigEndian(&segment, static_cast<uint32_t>(2 + 6 + exif.size()), 2);
  // The explicit length keeps both NULs, which appending a plain C string would drop.
  segment.append("Exif\0\0", 6);
  segment += exif;
  jpeg->insert(at, segment);
  return true;
}

}  // namespace kscale
