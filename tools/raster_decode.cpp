// BMP, TGA and PNM, read by the tool itself: their layouts are simple enough that every
// length can be checked against the file before anything is allocated or read, which is
// the point (a generic decoder fills what a short file lacks with zeros).
#include <string.h>

#include <vector>

#include "picture_decode.h"

namespace kscale {

namespace {

// Values are put together byte by byte, so neither the host's byte order nor the alignment of p
// matters.
uint32_t Le16(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t Le32(const uint8_t* p) {
  // The top byte is cast before its shift, because as an int it could be shifted into the sign
  // bit.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Returns false so that a decoder can set the message and fail in one return statement.
bool Truncated(const char* format, std::string* error) {
  *error = std::string("bad ") + format + ": the file is truncated";
  return false;
}

// An n-bit sample widened to 8 bits by repeating its bits, as other decoders do (31 in
// five bits is 255, 16 is 132).
uint8_t Widen(uint32_t value, int bits) {
  // Copies are appended until at least 8 bits are there, then the top 8 are kept: 16 in five bits
  // gives 1000010000, and without its last two bits that is 10000100, 132. bits must be at least 1
  // or the loop would not end, and value must fit in bits.
  uint64_t out = 0;
  int filled = 0;
  while (filled < 8) {
    out = (out << bits) | value;
    filled += bits;
  }
  return static_cast<uint8_t>(out >> (filled - 8));
}

// One colour channel of a packed pixel, by its mask, widened to 8 bits.
struct Field {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;

  // shift becomes the position of the lowest set bit and bits the length of the unbroken run from
  // there: 0x7c00 gives shift 10 and bits 5. A zero mask must return early, since the search for a
  // set bit would find none.
  explicit Field(uint32_t m) : mask(m) {
    if (mask == 0) return;
    while (((mask >> shift) & 1) == 0) ++shift;
    while (bits < 32 - shift && ((mask >> (shift + bits)) & 1) != 0) ++bits;
  }
  uint8_t Get(uint32_t pixel) const {
    // A channel without a mask reads as full, not as 0.
    if (bits == 0) return 255;
    // The 64-bit 1 allows for a run of 32 bits, a shift that a 32-bit value does not permit.
    return Widen((pixel >> shift) & ((1ull << bits) - 1), bits);
  }
};

}  // namespace

// Reads the header, then the masks or the palette, and checks the extent of each against size.
// AllocatePicture comes after the last of these checks, so the pixel loop can read its rows
// without testing bounds.
bool DecodeBmp(const uint8_t* data, size_t size, const DecodeOptions& options, Picture* picture,
               DecodedExtras*, std::string* error) {
  // 26 bytes are the 14-byte file header and the shortest picture header, of 12.
  if (size < 26) return Truncated("BMP", error);
  const uint32_t pixelsAt = Le32(data + 10);
  const uint32_t headerSize = Le32(data + 14);
  long long width, height;
  uint32_t bits, compression = 0, coloursUsed = 0;
  // This header holds unsigned 16-bit sizes, so its rows cannot be marked as top-down.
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
  // A negative height means that the top row is stored first. As a long long, even -2147483648 can
  // be negated.
  const bool topDown = height < 0;
  if (topDown) height = -height;
  if (!CheckPictureSize("BMP", width, height, options, error)) return false;
  // Masks follow a 40-byte header, or lie inside a longer one at the same place.
  uint32_t masks[4] = {0, 0, 0, 0};
  if (compression == 3 || compression == 6) {
    // The alpha mask is read for method 6, or when the header is long enough to contain it: 14 +
    // 56 bytes end where the fourth mask does, at 54 + 16.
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
    // The masks go in the order red, green, blue, alpha. Here each colour has five bits and the
    // top bit is left out.
    masks[0] = 0x7c00, masks[1] = 0x3e0, masks[2] = 0x1f;
  } else if (bits == 32) {
    masks[0] = 0xff0000, masks[1] = 0xff00, masks[2] = 0xff;
  }
  // This has to precede the palette and pixel code, which shifts by bits and divides by it.
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    *error = "bad BMP: " + std::to_string(bits) + "-bit pixels";
    return false;
  }
  // The palette, for 1, 4 and 8 bits: entries of 3 bytes after a 12-byte header, else 4.
  std::vector<uint8_t> palette;
  if (bits <= 8) {
    const size_t entry = headerSize == 12 ? 3 : 4;
    // A count of 0, or one too large for the depth, means a full palette: at 4 bits, 0 and 300
    // both give 16, while 10 stays 10.
    size_t count = coloursUsed != 0 && coloursUsed < (1u << bits) ? coloursUsed : 1u << bits;
    const size_t at = 14 + headerSize;
    // The offset is compared first, because size - at would wrap if the header ran past the end.
    if (at > size || (size - at) / entry < count) return Truncated("BMP", error);
    // There is room for 256 entries whatever the count, so an index beyond the stored ones gives
    // black and stays inside the vector.
    palette.assign(256 * 3, 0);
    for (size_t i = 0; i < count; ++i) {
      // Entries are stored blue, green, red and turned round here.
      for (int c = 0; c < 3; ++c) palette[i * 3 + c] = data[at + i * entry + 2 - c];
    }
  }
  // Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, so 4 words or 16
  // bytes. The width is at least 1 by now, so the stride is never 0 in the division below.
  const size_t stride = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
  if (pixelsAt > size || (size - pixelsAt) / stride < static_cast<size_t>(height)) {
    return Truncated("BMP", error);
  }
  // The fourth byte of plain 32-bit pixels is reserved, but many writers put alpha there:
  // it is taken as alpha unless it is zero throughout.
  if (bits == 32 && compression == 0) {
    // The first non-zero byte sets the mask, which ends both loops and gives the picture a fourth
    // channel.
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
    // In the usual bottom-up order, the top row y = 0 is the last one stored.
    const uint8_t* src = data + pixelsAt + stride * (topDown ? y : h - 1 - y);
    for (int x = 0; x < w; ++x) {
      uint8_t* px = &row[static_cast<size_t>(x) * channels];
      if (bits <= 8) {
        const int perByte = 8 / bits;
        // The leftmost pixel has the highest bits of its byte. At 4 bits, x = 5 lies in byte 2
        // with a shift of 8 - 4 x 2 = 0, the low half.
        const int index = (src[x / perByte] >> (8 - bits * (x % perByte + 1))) & ((1 << bits) - 1);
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

// Checks the header, steps over the ID field and the colour map, then reads pixels in stored order
// and places them by the two direction bits. Run-length data can still prove too short, or an
// index prove wrong, after the picture is allocated.
bool DecodeTga(const uint8_t* data, size_t size, const DecodeOptions& options, Picture* picture,
               DecodedExtras*, std::string* error) {
  if (size < 18) return Truncated("TGA", error);
  const int idLength = data[0];
  const int mapType = data[1];
  const int type = data[2];
  const uint32_t mapFirst = Le16(data + 3);
  const uint32_t mapLength = Le16(data + 5);
  const int mapBits = data[7];
  const long long width = Le16(data + 12);
  const long long height = Le16(data + 14);
  const int bits = data[16];
  const int descriptor = data[17];
  const int base = type & ~8;
  const bool rle = (type & 8) != 0;
  if ((base != 1 && base != 2 && base != 3) || mapType > 1) {
    *error = "bad TGA: image type " + std::to_string(type);
    return false;
  }
  if (!CheckPictureSize("TGA", width, height, options, error)) return false;
  // Pixel sizes: an index of 8 bits, grey of 8 (or 16 with alpha), colour of 15 to 32.
  const int pixelBits = base == 1 ? mapBits : bits;
  if ((base == 1 && (bits != 8 || mapType != 1)) || (base == 3 && bits != 8 && bits != 16) ||
      (base != 3 && pixelBits != 15 && pixelBits != 16 && pixelBits != 24 && pixelBits != 32)) {
    *error =
        "bad TGA: " + std::to_string(bits) + "-bit pixels for image type " + std::to_string(type);
    return false;
  }
  const int alphaBits = descriptor & 15;
  // Grey of 16 bits is grey and alpha, one byte each. Colour of 32 bits has alpha only if the
  // descriptor declares 8 alpha bits; otherwise the fourth byte is ignored.
  const int channels = base == 3 ? bits / 8 : (pixelBits == 32 && alphaBits == 8 ? 4 : 3);
  const size_t entryBytes = (static_cast<size_t>(mapBits) + 7) / 8;
  size_t pos = 18 + idLength;
  const uint8_t* map = nullptr;
  if (mapType == 1) {
    // A picture that is not indexed may carry a map too, which is stepped over. Its entry size may
    // then be 0, so 1 stands in to keep the division defined.
    if (pos > size || (size - pos) / (entryBytes ? entryBytes : 1) < mapLength) {
      return Truncated("TGA", error);
    }
    map = data + pos;
    pos += entryBytes * mapLength;
  }
  if (pos > size) return Truncated("TGA", error);
  // Rounds up to whole bytes: 15 bits take 1 + 1 = 2.
  const size_t pixelBytes = bits / 8 + (bits % 8 != 0);
  const size_t area = static_cast<size_t>(width) * height;
  // Uncompressed data must be all there; a run-length packet gives at most 128 pixels.
  const size_t least = rle ? (area + 127) / 128 * (1 + pixelBytes) : area * pixelBytes;
  // For 300 run-length pixels of 3 bytes this asks for 3 packets of 4 bytes, 12 in all. That is
  // just a lower bound, so the run-length branch below checks its reads again, while the plain
  // branch relies on this test.
  if (size - pos < least) return Truncated("TGA", error);

  const int w = static_cast<int>(width);
  const int h = static_cast<int>(height);
  AllocatePicture(picture, w, h, channels);
  // The colour of one stored pixel (index, grey or colour) as `channels` samples.
  auto colour = [&](const uint8_t* p, uint8_t* out) -> bool {
    if (base == 3) {
      memcpy(out, p, channels);
      return true;
    }
    const uint8_t* c = p;
    if (base == 1) {
      const uint32_t index = p[0];
      // Indices count from mapFirst: with mapFirst 16 and mapLength 16, 16 to 31 are valid and 16
      // is the first stored entry.
      if (index < mapFirst || index - mapFirst >= mapLength) return false;
      c = map + (index - mapFirst) * entryBytes;
    }
    if (pixelBits <= 16) {
      // Five bits each for red, green and blue; bit 15 is not used.
      const uint32_t v = Le16(c);
      out[0] = Widen((v >> 10) & 31, 5);
      out[1] = Widen((v >> 5) & 31, 5);
      out[2] = Widen(v & 31, 5);
    } else {
      out[0] = c[2], out[1] = c[1], out[2] = c[0];
      if (channels == 4) out[3] = c[3];
    }
    return true;
  };
  std::vector<uint8_t> row(static_cast<size_t>(w) * channels);
  const bool topDown = (descriptor & 0x20) != 0;
  const bool rightToLeft = (descriptor & 0x10) != 0;
  size_t run = 0;  // pixels left in the current packet
  bool repeat = false;
  // The stored pixel in use. It and the packet state live outside the row loop, so a packet may
  // run on into the next row.
  const uint8_t* value = nullptr;
  for (int stored = 0; stored < h; ++stored) {
    for (int i = 0; i < w; ++i) {
      const uint8_t* p;
      if (rle) {
        if (run == 0) {
          if (pos >= size) return Truncated("TGA", error);
          repeat = (data[pos] & 0x80) != 0;
          run = (data[pos] & 0x7f) + 1;
          ++pos;
          value = nullptr;
        }
        // A repeat packet stores one pixel, read while value is still null after its header; a raw
        // packet stores a new one each time.
        if (!repeat || value == nullptr) {
          if (size - pos < pixelBytes) return Truncated("TGA", error);
          value = data + pos;
          pos += pixelBytes;
        }
        p = value;
        --run;
      } else {
        p = data + pos;
        pos += pixelBytes;
      }
      const int x = rightToLeft ? w - 1 - i : i;
      if (!colour(p, &row[static_cast<size_t>(x) * channels])) {
        *error = "bad TGA: a colour index outside the colour map";
        return false;
      }
    }
    // The row is stored once it is full, since right-to-left data fills it from its end.
    StoreRow(picture, topDown ? stored : h - 1 - stored, row.data());
  }
  return true;
}

namespace {

// The next whole number of a PNM header, after white space and # comments.
bool PnmNumber(const uint8_t* data, size_t size, size_t* pos, long long* value) {
  while (*pos < size) {
    const uint8_t c = data[*pos];
    if (c == '#') {
      while (*pos < size && data[*pos] != '\n' && data[*pos] != '\r') ++*pos;
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
      ++*pos;
    } else {
      break;
    }
  }
  long long n = 0;
  const size_t start = *pos;
  // Nine digits at most are taken, which keeps n below 1000000000 however long the digits run on.
  while (*pos < size && data[*pos] >= '0' && data[*pos] <= '9' && *pos - start < 9) {
    n = n * 10 + (data[*pos] - '0');
    ++*pos;
  }
  *value = n;
  // False when no digit was found, which includes the end of the data.
  return *pos > start;
}

}  // namespace

bool DecodePnm(const uint8_t* data, size_t size, const DecodeOptions& options, Picture* picture,
               DecodedExtras*, std::string* error) {
  if (size < 3) return Truncated("PNM", error);
  const char kind = static_cast<char>(data[1]);
  if (kind != '5' && kind != '6') {
    *error = std::string("PNM of kind P") + (kind >= '0' && kind <= '9' ? kind : '?') +
             " is not supported (only binary P5 grey and P6 colour): convert it to PNG first";
    return false;
  }
  // The header numbers start right after the two bytes of the signature.
  size_t pos = 2;
  long long width, height, maxValue;
  if (!PnmNumber(data, size, &pos, &width) || !PnmNumber(data, size, &pos, &height) ||
      !PnmNumber(data, size, &pos, &maxValue) || pos >= size) {
    *error = "bad PNM: the header is incomplete";
    return false;
  }
  // pos was below size until now, so it is at most size afterwards and the subtraction in the
  // length check cannot wrap.
  ++pos;  // the one white-space byte before the samples
  if (maxValue < 1 || maxValue > 65535) {
    *error = "bad PNM: the maximum sample value is " + std::to_string(maxValue);
    return false;
  }
  if (!CheckPictureSize("PNM", width, height, options, error)) return false;
  if (maxValue > 255 && !options.to8bit) {
    *error = DeepSamplesRefusal("PNM", 16);
    return false;
  }
  const int channels = kind == '5' ? 1 : 3;
  const size_t sampleBytes = maxValue > 255 ? 2 : 1;
  const size_t rowSamples = static_cast<size_t>(width) * channels;
  // CheckPictureSize has refused a zero width, so the divisor is at least 1. Dividing avoids a
  // product that might overflow.
  if (pos > size || (size - pos) / (rowSamples * sampleBytes) < static_cast<size_t>(height)) {
    return Truncated("PNM", error);
  }
  const int w = static_cast<int>(width);
  const int h = static_cast<int>(height);
  AllocatePicture(picture, w, h, channels);
  std::vector<uint8_t> row(rowSamples);
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = data + pos + rowSamples * sampleBytes * y;
    for (size_t i = 0; i < rowSamples; ++i) {
      // Two-byte samples have their high byte first.
      uint32_t v = sampleBytes == 2 ? (src[2 * i] << 8) | src[2 * i + 1] : src[i];
      // Without this clamp, a sample of 200 with a maximum of 100 would scale to 510, which the
      // cast would cut to 254.
      if (v > maxValue) v = static_cast<uint32_t>(maxValue);
      // Rescales to 0..255, rounding to the nearest: 7 of 15 gives (1785 + 7) / 15 = 119. With a
      // maximum of 255 samples stay as they are.
      row[i] = static_cast<uint8_t>((v * 255 + maxValue / 2) / maxValue);
    }
    StoreRow(picture, y, row.data());
  }
  return true;
}

}  // namespace kscale
