// BMP, read by the tool itself: the Windows bitmap headers, palettes and bit fields.
#include <string.h>

#include <vector>

#include "decode/bmp_rle.h"
#include "decode/decode.h"
#include "decode/raster_bits.h"

namespace kscale {

namespace {

// One colour channel of a packed pixel, by its mask, widened to 8 bits.
struct Field {
  // Stays 0 for a channel the picture doesn't have; shift and bits are then 0 too.
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;

  // Finds the lowest run of ones in the mask: 0x7e0 gives shift 5 and bits 6. The zero mask
  // returns early because the first loop would find no set bit to stop at.
  explicit Field(uint32_t m) : mask(m) {
    if (mask == 0) return;
    while (((mask >> shift) & 1) == 0) ++shift;
    while (bits < 32 - shift && ((mask >> (shift + bits)) & 1) != 0) ++bits;
  }
  uint8_t Get(uint32_t pixel) const {
    // A channel without a mask reads as full intensity, not as 0.
    if (bits == 0) return 255;
    // The 64-bit one keeps the shift defined when a mask covers all 32 bits.
    return Widen((pixel >> shift) & ((1ull << bits) - 1), bits);
  }
};

// What the file and info headers say.
struct BmpLayout {
  uint32_t pixelsAt = 0;
  uint32_t headerSize = 0;
  // Sizes are held wider than the file's 32 bits, so that negating the lowest possible height
  // can't overflow.
  long long width = 0;
  long long height = 0;
  bool topDown = false;
  uint32_t bits = 0;
  uint32_t compression = 0;
  uint32_t coloursUsed = 0;
  size_t stride = 0;
  // Red, green, blue, alpha. A nonzero masks[3] is what makes DecodeBmp produce four channels.
  uint32_t masks[4] = {0, 0, 0, 0};
};

bool ReadLayout(const uint8_t* data, size_t size, const DecodeOptions& options, BmpLayout* b,
                std::string* error) {
  // 26 bytes are the 14-byte file header and the shortest info header, 12 bytes; the longer ones
  // are checked again below.
  if (size < 26) return Truncated("BMP", error);
  b->pixelsAt = Le32(data + 10);
  b->headerSize = Le32(data + 14);
  if (b->headerSize == 12) {
    b->width = Le16(data + 18);
    b->height = Le16(data + 20);
    b->bits = Le16(data + 24);
  } else if (b->headerSize >= 40 && b->headerSize <= 124) {
    if (size < 14 + 40) return Truncated("BMP", error);
    b->width = static_cast<int32_t>(Le32(data + 18));
    b->height = static_cast<int32_t>(Le32(data + 22));
    b->bits = Le16(data + 28);
    b->compression = Le32(data + 30);
    b->coloursUsed = Le32(data + 46);
  } else {
    *error = "bad BMP: unknown header size " + std::to_string(b->headerSize);
    return false;
  }
  // A negative height marks rows stored top to bottom. The sign is dropped before the size check,
  // so the limits apply to the real height.
  b->topDown = b->height < 0;
  if (b->topDown) b->height = -b->height;
  if (!CheckPictureSize("BMP", b->width, b->height, options, error)) return false;
  const uint32_t bits = b->bits;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    *error = "bad BMP: " + std::to_string(bits) + "-bit pixels";
    return false;
  }
  // Rows are padded to four bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4 words, so
  // 16 bytes.
  b->stride = (static_cast<size_t>(b->width) * bits + 31) / 32 * 4;
  return true;
}

// The bit fields of 16- and 32-bit pixels: after a 40-byte header, or inside a longer one
// at the same place, or the defaults.
bool ReadMasks(const uint8_t* data, size_t size, BmpLayout* b, std::string* error) {
  uint32_t* masks = b->masks;
  if (b->compression == 3 || b->compression == 6) {
    // The fourth mask is alpha. With a 40-byte header and method 3 there are three masks, so the
    // file must hold at least 54 + 12 = 66 bytes.
    const size_t count = b->compression == 6 || b->headerSize >= 56 ? 4 : 3;
    if (size < 54 + 4 * count) return Truncated("BMP", error);
    for (size_t i = 0; i < count; ++i) masks[i] = Le32(data + 54 + 4 * i);
    if (b->bits != 16 && b->bits != 32) {
      *error = "bad BMP: bit fields with " + std::to_string(b->bits) + "-bit pixels";
      return false;
    }
  } else if ((b->compression == 1 && b->bits == 8) || (b->compression == 2 && b->bits == 4)) {
    // The run-length path in DecodeBmp places rows bottom up without looking at topDown, so such a
    // picture has to stop here.
    if (b->topDown) {
      *error = "bad BMP: a run-length picture stored top to bottom";
      return false;
    }
  } else if (b->compression != 0) {
    *error = "compressed BMP (method " + std::to_string(b->compression) +
             ") is not supported: convert it to PNG first";
    return false;
  } else if (b->bits == 16) {
    // Five bits per channel, with the top bit unused.
    masks[0] = 0x7c00, masks[1] = 0x3e0, masks[2] = 0x1f;
  } else if (b->bits == 32) {
    // masks[3] stays 0 here; FindAlpha sets it if the fourth bytes turn out to be used.
    masks[0] = 0xff0000, masks[1] = 0xff00, masks[2] = 0xff;
  }
  return true;
}

// The palette of 1, 4 and 8 bits: entries of 3 bytes after a 12-byte header, else 4. The
// entries past *count are zero; an index that reaches them is refused, as TGA's are.
bool ReadPalette(const uint8_t* data, size_t size, const BmpLayout& b,
                 std::vector<uint8_t>* palette, size_t* count, std::string* error) {
  *count = 0;
  // Deeper pixels carry their colours directly, so the count stays 0 and the palette empty.
  if (b.bits > 8) return true;
  const size_t entry = b.headerSize == 12 ? 3 : 4;
  *count = b.coloursUsed != 0 && b.coloursUsed < (1u << b.bits) ? b.coloursUsed : 1u << b.bits;
  const size_t at = 14 + b.headerSize;
  // Dividing the bytes left by the entry size, after checking `at`, keeps a bad header from
  // wrapping the arithmetic.
  if (at > size || (size - at) / entry < *count) return Truncated("BMP", error);
  palette->assign(256 * 3, 0);
  for (size_t i = 0; i < *count; ++i) {
    // Entries are stored blue first; 2 - c turns them into RGB.
    for (int c = 0; c < 3; ++c) (*palette)[i * 3 + c] = data[at + i * entry + 2 - c];
  }
  return true;
}

// The fourth byte of plain 32-bit pixels is reserved, but many writers put alpha there:
// it is taken as alpha unless it is zero throughout.
void FindAlpha(const uint8_t* data, BmpLayout* b) {
  // Pixels with bit fields have their alpha mask, if any, from the header.
  if (b->bits != 32 || b->compression != 0) return;
  for (long long y = 0; y < b->height; ++y) {
    const uint8_t* row = data + b->pixelsAt + b->stride * y;
    for (long long x = 0; x < b->width; ++x) {
      if (row[x * 4 + 3] != 0) {
        // One nonzero byte settles it for the whole picture, so the scan ends here.
        b->masks[3] = 0xff000000u;
        return;
      }
    }
  }
}

}  // namespace

bool DecodeBmp(const uint8_t* data, size_t size, const DecodeOptions& options, Picture* picture,
               DecodedExtras*, std::string* error) {
  BmpLayout b;
  std::vector<uint8_t> palette;
  size_t count = 0;
  // The order matters: ReadMasks and ReadPalette use the header fields ReadLayout fills in, and
  // ReadMasks ties methods 1 and 2 to 8 and 4 bits, so a run-length picture always has a palette.
  if (!ReadLayout(data, size, options, &b, error) || !ReadMasks(data, size, &b, error) ||
      !ReadPalette(data, size, b, &palette, &count, error)) {
    return false;
  }
  const bool rle = b.compression == 1 || b.compression == 2;
  // The offset is checked first so that the subtraction can't wrap. Run-length data has no fixed
  // row size; UnpackBmpRle checks its length as it reads.
  if (b.pixelsAt > size ||
      (!rle && (size - b.pixelsAt) / b.stride < static_cast<size_t>(b.height))) {
    return Truncated("BMP", error);
  }
  if (rle) {
    // Rows as the runs finish them, bottom up, each through the palette.
    const int w = static_cast<int>(b.width), h = static_cast<int>(b.height);
    BeginPicture(picture, w, h, 3);
    auto row = [&](int fileRow, const uint8_t* indices) {
      // File row 0 is the bottom one: with h = 4 it lands in picture row 3.
      uint8_t* px = picture->Row(h - 1 - fileRow);
      for (int x = 0; x < w; ++x, px += 3) {
        // Pixels the runs skip arrive as index 0, which passes because the count is at least 1
        // here.
        if (indices[x] >= count) {
          *error = "bad BMP: a colour index outside the palette";
          return false;
        }
        memcpy(px, &palette[indices[x] * 3], 3);
      }
      return true;
    };
    return UnpackBmpRle(data + b.pixelsAt, size - b.pixelsAt, static_cast<int>(b.bits), w, h, row,
                        error);
  }
  // Needs the size check above, since it reads the rows, and must precede the fields and the
  // channel count, which depend on masks[3].
  FindAlpha(data, &b);
  const Field fields[4] = {Field(b.masks[0]), Field(b.masks[1]), Field(b.masks[2]),
                           Field(b.masks[3])};
  const int channels = b.masks[3] != 0 ? 4 : 3;
  const int w = static_cast<int>(b.width);
  const int h = static_cast<int>(b.height);
  const int bits = static_cast<int>(b.bits);
  BeginPicture(picture, w, h, channels);
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = data + b.pixelsAt + b.stride * (b.topDown ? y : h - 1 - y);
    uint8_t* px = picture->Row(y);
    for (int x = 0; x < w; ++x, px += channels) {
      if (bits <= 8) {
        const int perByte = 8 / bits;
        // The leftmost pixel is in the high bits. At 4 bits, x = 3 reads byte 1 shifted by 8 - 4 *
        // 2 = 0, its low nibble; at 1 bit, x = 10 reads byte 1 shifted by 5.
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
        // With the default 16-bit masks, 0x7c00 has red 31 of 31 and no green or blue.
        for (int c = 0; c < channels; ++c) px[c] = fields[c].Get(v);
      }
    }
  }
  return true;
}

}  // namespace kscale
