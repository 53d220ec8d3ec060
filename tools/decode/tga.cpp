// TGA, read by the tool itself: colour-mapped, true-colour and grey, raw or run-length.
#include <string.h>

#include <vector>

#include "decode/decode.h"
#include "decode/raster_bits.h"

namespace kscale {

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
  const int channels = base == 3 ? bits / 8 : (pixelBits == 32 && alphaBits == 8 ? 4 : 3);
  const size_t entryBytes = (static_cast<size_t>(mapBits) + 7) / 8;
  size_t pos = 18 + idLength;
  const uint8_t* map = nullptr;
  if (mapType == 1) {
    if (pos > size || (size - pos) / (entryBytes ? entryBytes : 1) < mapLength) {
      return Truncated("TGA", error);
    }
    map = data + pos;
    pos += entryBytes * mapLength;
  }
  if (pos > size) return Truncated("TGA", error);
  const size_t pixelBytes = bits / 8 + (bits % 8 != 0);
  const size_t area = static_cast<size_t>(width) * height;
  // Uncompressed data must be all there; a run-length packet gives at most 128 pixels.
  const size_t least = rle ? (area + 127) / 128 * (1 + pixelBytes) : area * pixelBytes;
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
      if (index < mapFirst || index - mapFirst >= mapLength) return false;
      c = map + (index - mapFirst) * entryBytes;
    }
    if (pixelBits <= 16) {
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
    StoreRow(picture, topDown ? stored : h - 1 - stored, row.data());
  }
  return true;
}

}  // namespace kscale
