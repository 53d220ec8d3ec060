// BMP, read by the tool itself: the Windows bitmap headers, palettes and bit fields.
#include <string.h>

#include <vector>

#include "decode/decode.h"
#include "decode/raster_bits.h"

namespace kscale {

namespace {

// One colour channel of a packed pixel, by its mask, widened to 8 bits.
struct Field {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;

  explicit Field(uint32_t m) : mask(m) {
    if (mask == 0) return;
    while (((mask >> shift) & 1) == 0) ++shift;
    while (bits < 32 - shift && ((mask >> (shift + bits)) & 1) != 0) ++bits;
  }
  uint8_t Get(uint32_t pixel) const {
    if (bits == 0) return 255;
    return Widen((pixel >> shift) & ((1ull << bits) - 1), bits);
  }
};

}  // namespace

bool DecodeBmp(const uint8_t* data, size_t size, const DecodeOptions& options, Picture* picture,
               DecodedExtras*, std::string* error) {
  if (size < 26) return Truncated("BMP", error);
  const uint32_t pixelsAt = Le32(data + 10);
  const uint32_t headerSize = Le32(data + 14);
  long long width, height;
  uint32_t bits, compression = 0, coloursUsed = 0;
  if (headerSize == 12) {
    width = Le16(data + 18);
    height = Le16(data + 20);
    bits = Le16(data + 24);
  } else if (headerSize >= 40 && headerSize <= 124) {
    if (size < 14 + 40) return Truncated("BMP", error);
    width = static_cast<int32_t>(Le32(data + 18));
    height = static_cast<int32_t>(Le32(data + 22));
    bits = Le16(data + 28);
    compression = Le32(data + 30);
    coloursUsed = Le32(data + 46);
  } else {
    *error = "bad BMP: unknown header size " + std::to_string(headerSize);
    return false;
  }
  const bool topDown = height < 0;
  if (topDown) height = -height;
  if (!CheckPictureSize("BMP", width, height, options, error)) return false;
  // Masks follow a 40-byte header, or lie inside a longer one at the same place.
  uint32_t masks[4] = {0, 0, 0, 0};
  if (compression == 3 || compression == 6) {
    const size_t count = compression == 6 || headerSize >= 56 ? 4 : 3;
    if (size < 54 + 4 * count) return Truncated("BMP", error);
    for (size_t i = 0; i < count; ++i) masks[i] = Le32(data + 54 + 4 * i);
    if (bits != 16 && bits != 32) {
      *error = "bad BMP: bit fields with " + std::to_string(bits) + "-bit pixels";
      return false;
    }
  } else if (compression != 0) {
    *error = "compressed BMP (method " + std::to_string(compression) +
             ") is not supported: convert it to PNG first";
    return false;
  } else if (bits == 16) {
    masks[0] = 0x7c00, masks[1] = 0x3e0, masks[2] = 0x1f;
  } else if (bits == 32) {
    masks[0] = 0xff0000, masks[1] = 0xff00, masks[2] = 0xff;
  }
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    *error = "bad BMP: " + std::to_string(bits) + "-bit pixels";
    return false;
  }
  // The palette, for 1, 4 and 8 bits: entries of 3 bytes after a 12-byte header, else 4.
  std::vector<uint8_t> palette;
  size_t count = 0;  // palette entries; an index past them is refused, as TGA's are
  if (bits <= 8) {
    const size_t entry = headerSize == 12 ? 3 : 4;
    count = coloursUsed != 0 && coloursUsed < (1u << bits) ? coloursUsed : 1u << bits;
    const size_t at = 14 + headerSize;
    if (at > size || (size - at) / entry < count) return Truncated("BMP", error);
    palette.assign(256 * 3, 0);
    for (size_t i = 0; i < count; ++i) {
      for (int c = 0; c < 3; ++c) palette[i * 3 + c] = data[at + i * entry + 2 - c];
    }
  }
  const size_t stride = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
  if (pixelsAt > size || (size - pixelsAt) / stride < static_cast<size_t>(height)) {
    return Truncated("BMP", error);
  }
  // The fourth byte of plain 32-bit pixels is reserved, but many writers put alpha there:
  // it is taken as alpha unless it is zero throughout.
  if (bits == 32 && compression == 0) {
    for (long long y = 0; y < height && masks[3] == 0; ++y) {
      const uint8_t* row = data + pixelsAt + stride * y;
      for (long long x = 0; x < width; ++x) {
        if (row[x * 4 + 3] != 0) {
          masks[3] = 0xff000000u;
          break;
        }
      }
    }
  }
  const Field fields[4] = {Field(masks[0]), Field(masks[1]), Field(masks[2]), Field(masks[3])};
  const int channels = masks[3] != 0 ? 4 : 3;
  const int w = static_cast<int>(width);
  const int h = static_cast<int>(height);
  AllocatePicture(picture, w, h, channels);
  std::vector<uint8_t> row(static_cast<size_t>(w) * channels);
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = data + pixelsAt + stride * (topDown ? y : h - 1 - y);
    for (int x = 0; x < w; ++x) {
      uint8_t* px = &row[static_cast<size_t>(x) * channels];
      if (bits <= 8) {
        const int perByte = 8 / bits;
        const int index = (src[x / perByte] >> (8 - bits * (x % perByte + 1))) & ((1 << bits) - 1);
        if (static_cast<size_t>(index) >= count) {
          *error = "bad BMP: a colour index outside the palette";
          return false;
        }
        memcpy(px, &palette[index * 3], 3);
      } else if (bits == 24) {
        px[0] = src[x * 3 + 2], px[1] = src[x * 3 + 1], px[2] = src[x * 3];
      } else {
        const uint32_t v = bits == 16 ? Le16(src + x * 2) : Le32(src + x * 4);
        for (int c = 0; c < channels; ++c) px[c] = fields[c].Get(v);
      }
    }
    StoreRow(picture, y, row.data());
  }
  return true;
}

}  // namespace kscale
