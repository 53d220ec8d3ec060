// Placing a block of metadata into bytes an encoder has already written, where the encoder
// has no place for it: PNG chunks go straight after IHDR, JPEG segments after SOI and the
// JFIF header (which must stay first). Shared by the ICC profile and the EXIF block.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace kscale {

// The bytes of `value`, most significant first, `bytes` of them.
void PutBigEndian(std::string* out, uint32_t value, int bytes);

// Inserts a chunk after IHDR: `typeAndData` is the four-letter type and the chunk's data,
// to which the length and the CRC are added. False when the PNG is too short to hold IHDR
// or the data too long for a chunk.
bool InsertPngChunk(const std::string& typeAndData, std::string* png);

// Where a new JPEG segment goes: after SOI and, when there is one, the JFIF segment. False
// when the bytes are too short or the JFIF segment's length passes their end.
bool JpegSegmentPlace(const std::string& jpeg, size_t* at);

}  // namespace kscale
