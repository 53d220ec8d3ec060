/*
 * Frames metadata as a PNG chunk with its length and CRC, and finds the offset where a JPEG
 * segment can go.
 */
#include "encode/container_segments.h"

namespace kscale {

namespace {

uint32_t Crc32(const std::string& bytes) {
  uint32_t crc = 0xffffffffu;
  for (unsigned char b : bytes) {
    crc ^= b;
    // The mask is all ones when the low bit is set, else zero.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

}  // namespace

void PutBigEndian(std::string* out, uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out->push_back(static_cast<char>((value >> (8 * i)) & 255));
}

bool InsertPngChunk(const std::string& typeAndData, std::string* png) {
  constexpr size_t kAfterHeader = 8 + 8 + 13 + 4;  // signature, IHDR
  // Under four bytes, the subtraction wraps to a huge size, so this test refuses that too.
  if (png->size() < kAfterHeader || typeAndData.size() - 4 > 0x7fffffffu) return false;
  std::string chunk;
  PutBigEndian(&chunk, static_cast<uint32_t>(typeAndData.size() - 4), 4);
  chunk += typeAndData;
  PutBigEndian(&chunk, Crc32(typeAndData), 4);
  png->insert(kAfterHeader, chunk);
  return true;
}

bool JpegSegmentPlace(const std::string& jpeg, size_t* at) {
  if (jpeg.size() < 4) return false;
  size_t place = 2;
  if (static_cast<uint8_t>(jpeg[2]) == 0xff && static_cast<uint8_t>(jpeg[3]) == 0xe0) {
    if (jpeg.size() < 6) return false;
    // The length counts its own two bytes, not the marker's: 16 gives 2 + 2 + 16 = 20.
    place += 2 + ((static_cast<uint8_t>(jpeg[4]) << 8) | static_cast<uint8_t>(jpeg[5]));
  }
  if (place > jpeg.size()) return false;
  *at = place;
  return true;
}

}  // namespace kscale
