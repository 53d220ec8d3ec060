#include "encode/exif_embed.h"

#include <stdint.h>

namespace kscale {

namespace {

uint32_t Crc32(const std::string& bytes) {
  uint32_t crc = 0xffffffffu;
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

void PutBe(std::string* out, uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out->push_back(static_cast<char>((value >> (8 * i)) & 255));
}

}  // namespace

bool AddPngExif(const std::string& exif, std::string* png) {
  constexpr size_t kAfterHeader = 8 + 8 + 13 + 4;  // signature, IHDR
  if (png->size() < kAfterHeader || exif.size() > 0x7fffffffu) return false;
  const std::string body = "eXIf" + exif;
  std::string chunk;
  PutBe(&chunk, static_cast<uint32_t>(exif.size()), 4);
  chunk += body;
  PutBe(&chunk, Crc32(body), 4);
  png->insert(kAfterHeader, chunk);
  return true;
}

bool AddJpegExif(const std::string& exif, std::string* jpeg) {
  constexpr size_t kMost = 65535 - 2 - 6;  // less the length and "Exif\0\0"
  if (exif.size() > kMost || jpeg->size() < 4) return false;
  size_t at = 2;
  if (static_cast<uint8_t>((*jpeg)[2]) == 0xff && static_cast<uint8_t>((*jpeg)[3]) == 0xe0) {
    at += 2 + ((static_cast<uint8_t>((*jpeg)[4]) << 8) | static_cast<uint8_t>((*jpeg)[5]));
  }
  if (at > jpeg->size()) return false;
  std::string segment = "\xff\xe1";
  PutBe(&segment, static_cast<uint32_t>(2 + 6 + exif.size()), 2);
  segment.append("Exif\0\0", 6);
  segment += exif;
  jpeg->insert(at, segment);
  return true;
}

}  // namespace kscale
