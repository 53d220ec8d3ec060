// TGA, read by the tool itself: colour-mapped, true-colour and grey, raw or run-length.
#include <string.h>

#include "decode/decode.h"
#include "decode/raster_bits.h"

namespace kscale {

namespace {

// What the header says, and where the colour map and the pixels lie.
struct TgaLayout {
  int type = 0;
  int base = 0;  // 1 colour-mapped, 2 true colour, 3 grey
  bool rle = false;
  int bits = 0;       // of a stored pixel
  int pixelBits = 0;  // of a colour (the map's entries when colour-mapped)
  int channels = 0;
  int descriptor = 0;
  long long width = 0;
  long long height = 0;
  const uint8_t* map = nullptr;
  uint32_t mapFirst = 0;
  uint32_t mapLength = 0;
  size_t entryBytes = 0;
  size_t pixelBytes = 0;
  size_t pixelsAt = 0;
};

bool ReadLayout(const uint8_t* data, size_t size, const DecodeOptions& options, TgaLayout* t,
                std::string* error) {
  if (size < 18) return Truncated("TGA", error);
  const int mapType = data[1];
  t->type = data[2];
  t->base = t->type & ~8;
  t->rle = (t->type & 8) != 0;
  t->mapFirst = Le16(data + 3);
  t->mapLength = Le16(data + 5);
  const int mapBits = data[7];
  t->width = Le16(data + 12);
  t->height = Le16(data + 14);
  t->bits = data[16];
  t->descriptor = data[17];
  const int base = t->base, bits = t->bits;
  if ((base != 1 && base != 2 && base != 3) || mapType > 1) {
    *error = "bad TGA: image type " + std::to_string(t->type);
    return false;
  }
  if (!CheckPictureSize("TGA", t->width, t->height, options, error)) return false;
  // Pixel sizes: an index of 8 bits, grey of 8 (or 16 with alpha), colour of 15 to 32.
  const int pixelBits = t->pixelBits = base == 1 ? mapBits : bits;
  if ((base == 1 && (bits != 8 || mapType != 1)) || (base == 3 && bits != 8 && bits != 16) ||
      (base != 3 && pixelBits != 15 && pixelBits != 16 && pixelBits != 24 && pixelBits != 32)) {
    *error = "bad TGA: " + std::to_string(bits) + "-bit pixels for image type " +
             std::to_string(t->type);
    return false;
  }
  const int alphaBits = t->descriptor & 15;
  t->channels = base == 3 ? bits / 8 : (pixelBits == 32 && alphaBits == 8 ? 4 : 3);
  t->entryBytes = (static_cast<size_t>(mapBits) + 7) / 8;
  size_t pos = 18 + data[0];  // after the image ID
  if (mapType == 1) {
    if (pos > size || (size - pos) / (t->entryBytes ? t->entryBytes : 1) < t->mapLength) {
      return Truncated("TGA", error);
    }
    t->map = data + pos;
    pos += t->entryBytes * t->mapLength;
  }
  if (pos > size) return Truncated("TGA", error);
  t->pixelBytes = bits / 8 + (bits % 8 != 0);
  const size_t area = static_cast<size_t>(t->width) * t->height;
  // Uncompressed data must be all there; a run-length packet gives at most 128 pixels.
  const size_t least = t->rle ? (area + 127) / 128 * (1 + t->pixelBytes) : area * t->pixelBytes;
  if (size - pos < least) return Truncated("TGA", error);
  t->pixelsAt = pos;
  return true;
}

// The colour of one stored pixel (index, grey or colour) as the picture's samples; false
// for an index outside the colour map.
bool Colour(const TgaLayout& t, const uint8_t* p, uint8_t* out) {
  if (t.base == 3) {
    memcpy(out, p, t.channels);
    return true;
  }
  const uint8_t* c = p;
  if (t.base == 1) {
    const uint32_t index = p[0];
    if (index < t.mapFirst || index - t.mapFirst >= t.mapLength) return false;
    c = t.map + (index - t.mapFirst) * t.entryBytes;
  }
  if (t.pixelBits <= 16) {
    const uint32_t v = Le16(c);
    out[0] = Widen((v >> 10) & 31, 5);
    out[1] = Widen((v >> 5) & 31, 5);
    out[2] = Widen(v & 31, 5);
  } else {
    out[0] = c[2], out[1] = c[1], out[2] = c[0];
    if (t.channels == 4) out[3] = c[3];
  }
  return true;
}

// The stored pixels one by one, through run-length packets where the file has them.
class PixelReader {
 public:
  PixelReader(const uint8_t* data, size_t size, const TgaLayout& t)
      : data_(data), size_(size), pos_(t.pixelsAt), bytes_(t.pixelBytes), rle_(t.rle) {}
  // The next stored pixel, or null when the file ends first.
  const uint8_t* Next() {
    if (!rle_) {
      const uint8_t* p = data_ + pos_;  // all there, as the layout checked
      pos_ += bytes_;
      return p;
    }
    if (run_ == 0) {
      if (pos_ >= size_) return nullptr;
      repeat_ = (data_[pos_] & 0x80) != 0;
      run_ = (data_[pos_] & 0x7f) + 1;
      ++pos_;
      value_ = nullptr;
    }
    if (!repeat_ || value_ == nullptr) {
      if (size_ - pos_ < bytes_) return nullptr;
      value_ = data_ + pos_;
      pos_ += bytes_;
    }
    --run_;
    return value_;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_;
  size_t bytes_;
  bool rle_;
  size_t run_ = 0;  // pixels left in the current packet
  bool repeat_ = false;
  const uint8_t* value_ = nullptr;
};

}  // namespace

bool DecodeTga(const uint8_t* data, size_t size, const DecodeOptions& options, Picture* picture,
               DecodedExtras*, std::string* error) {
  TgaLayout t;
  if (!ReadLayout(data, size, options, &t, error)) return false;
  const int w = static_cast<int>(t.width);
  const int h = static_cast<int>(t.height);
  BeginPicture(picture, w, h, t.channels);
  const bool topDown = (t.descriptor & 0x20) != 0;
  const bool rightToLeft = (t.descriptor & 0x10) != 0;
  PixelReader pixels(data, size, t);
  for (int stored = 0; stored < h; ++stored) {
    uint8_t* row = picture->Row(topDown ? stored : h - 1 - stored);
    for (int i = 0; i < w; ++i) {
      const uint8_t* p = pixels.Next();
      if (p == nullptr) return Truncated("TGA", error);
      const int x = rightToLeft ? w - 1 - i : i;
      if (!Colour(t, p, row + static_cast<size_t>(x) * t.channels)) {
        *error = "bad TGA: a colour index outside the colour map";
        return false;
      }
    }
  }
  return true;
}

}  // namespace kscale
