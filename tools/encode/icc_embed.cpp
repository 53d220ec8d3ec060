#include "encode/icc_embed.h"

#include <stdint.h>
#include <stdlib.h>

// The deflate encoder of stb_image_write, compiled into libstb but left out of its header.
extern "C" unsigned char* stbi_zlib_compress(unsigned char* data, int data_len, int* out_len,
                                             int quality);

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

bool AddPngProfile(const std::string& profile, std::string* png) {
  constexpr size_t kAfterHeader = 8 + 8 + 13 + 4;  // signature, IHDR
  if (profile.empty()) return true;
  if (png->size() < kAfterHeader || profile.size() > 0x7fffffffu) return false;
  int packedSize = 0;
  unsigned char* packed =
      stbi_zlib_compress(reinterpret_cast<unsigned char*>(const_cast<char*>(profile.data())),
                         static_cast<int>(profile.size()), &packedSize, 8);
  if (packed == nullptr) return false;
  std::string body("iCCPICC Profile\0\0", 17);
  body.append(reinterpret_cast<const char*>(packed), static_cast<size_t>(packedSize));
  free(packed);
  std::string chunk;
  PutBe(&chunk, static_cast<uint32_t>(body.size() - 4), 4);
  chunk += body;
  PutBe(&chunk, Crc32(body), 4);
  png->insert(kAfterHeader, chunk);
  return true;
}

bool AddJpegProfile(const std::string& profile, std::string* jpeg) {
  constexpr size_t kPerSegment = 65519;  // 65535 less the length, tag and numbering
  if (profile.empty()) return true;
  const size_t segments = (profile.size() + kPerSegment - 1) / kPerSegment;
  if (segments > 255 || jpeg->size() < 4) return false;
  // After SOI and, when there is one, the JFIF segment (which must come first).
  size_t at = 2;
  if (static_cast<uint8_t>((*jpeg)[2]) == 0xff && static_cast<uint8_t>((*jpeg)[3]) == 0xe0) {
    at += 2 + ((static_cast<uint8_t>((*jpeg)[4]) << 8) | static_cast<uint8_t>((*jpeg)[5]));
  }
  std::string inserted;
  for (size_t i = 0; i < segments; ++i) {
    const std::string part = profile.substr(i * kPerSegment, kPerSegment);
    inserted += "\xff\xe2";
    PutBe(&inserted, static_cast<uint32_t>(2 + 14 + part.size()), 2);
    inserted.append("ICC_PROFILE\0", 12);
    inserted.push_back(static_cast<char>(i + 1));
    inserted.push_back(static_cast<char>(segments));
    inserted += part;
  }
  if (at > jpeg->size()) return false;
  jpeg->insert(at, inserted);
  return true;
}

}  // namespace kscale
