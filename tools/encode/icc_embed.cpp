/*
 * Puts a colour profile into a picture that is already encoded, by editing the finished bytes in
 * the string. For PNG the profile is deflated into one chunk; for JPEG it goes in uncompressed,
 * cut across numbered segments that are built in full before they are inserted. An empty profile
 * counts as success and leaves the string alone.
 */
#include "encode/icc_embed.h"

#include <stdint.h>
#include <stdlib.h>

#include "encode/container_segments.h"

// The deflate encoder of stb_image_write, compiled into libstb but left out of its header.
extern "C" unsigned char* stbi_zlib_compress(unsigned char* data, int data_len, int* out_len,
                                             int quality);

namespace kscale {

bool AddPngProfile(const std::string& profile, std::string* png) {
  if (profile.empty()) return true;
  if (profile.size() > 0x7fffffffu) return false;
  int packedSize = 0;
  unsigned char* packed =
      stbi_zlib_compress(reinterpret_cast<unsigned char*>(const_cast<char*>(profile.data())),
                         static_cast<int>(profile.size()), &packedSize, 8);
  if (packed == nullptr) return false;
  // The length is given because the literal holds NULs: 4 for the type, 11 for the profile name, 1
  // for its terminator and 1 for compression method 0 (deflate) make 17.
  std::string body("iCCPICC Profile\0\0", 17);
  body.append(reinterpret_cast<const char*>(packed), static_cast<size_t>(packedSize));
  free(packed);
  return InsertPngChunk(body, png);
}

bool AddJpegProfile(const std::string& profile, std::string* jpeg) {
  constexpr size_t kPerSegment = 65519;  // 65535 less the length, tag and numbering
  if (profile.empty()) return true;
  // Rounded up: 65519 bytes need one segment, 65520 need two.
  const size_t segments = (profile.size() + kPerSegment - 1) / kPerSegment;
  size_t at = 0;
  // The number and the count are written as one byte each, so 255 segments are the most.
  if (segments > 255 || !JpegSegmentPlace(*jpeg, &at)) return false;
  std::string inserted;
  for (size_t i = 0; i < segments; ++i) {
    const std::string part = profile.substr(i * kPerSegment, kPerSegment);
    inserted += "\xff\xe2";
    PutBigEndian(&inserted, static_cast<uint32_t>(2 + 14 + part.size()), 2);
    inserted.append("ICC_PROFILE\0", 12);
    inserted.push_back(static_cast<char>(i + 1));
    inserted.push_back(static_cast<char>(segments));
    inserted += part;
  }
  jpeg->insert(at, inserted);
  return true;
}

}  // namespace kscale
