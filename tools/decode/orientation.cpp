/*
 * Finds the orientation number in a TIFF-structured EXIF block and rearranges a picture's pixels
 * to match it. The two functions share no state and are joined only by that number. A value of 1
 * stands both for an upright picture and for a block that gives no usable answer, and the second
 * function leaves the picture untouched for it.
 */
#include "decode/orientation.h"

#include <stdint.h>
#include <string.h>

#include <vector>

namespace kscale {

int ExifOrientation(const std::string& exif) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(exif.data());
  const size_t size = exif.size();
  if (size < 8) return 1;
  const bool little = p[0] == 'I' && p[1] == 'I';
  if (!little && !(p[0] == 'M' && p[1] == 'M')) return 1;
  auto u16 = [&](size_t at) -> uint32_t {
    return little ? p[at] | (p[at + 1] << 8) : (p[at] << 8) | p[at + 1];
  };
  auto u32 = [&](size_t at) -> uint32_t {
    return little ? u16(at) | (u16(at + 2) << 16) : (u16(at) << 16) | u16(at + 2);
  };
  if (u16(2) != 42) return 1;
  const size_t ifd = u32(4);
  // The two-byte entry count has to lie inside the block; size is at least 8 here, so size - 2
  // cannot wrap.
  if (ifd > size - 2) return 1;
  const size_t count = u16(ifd);
  for (size_t i = 0; i < count; ++i) {
    const size_t entry = ifd + 2 + 12 * i;
    if (entry > size - 12) return 1;
    // Tag 0x112, one SHORT held in the entry itself.
    if (u16(entry) == 0x112 && u16(entry + 2) == 3 && u32(entry + 4) == 1) {
      const uint32_t value = u16(entry + 8);
      return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
    }
  }
  return 1;
}

void ApplyOrientation(Picture* picture, int orientation) {
  if (orientation < 2 || orientation > 8) return;
  const int w = picture->width;
  const int h = picture->height;
  const bool swap = orientation >= 5;
  const int outW = swap ? h : w;
  const int outH = swap ? w : h;
  const size_t n = picture->pixelBytes();
  // A separate buffer, since writing in place would overwrite pixels still to be read. Rows are
  // taken as packed, without padding.
  Bytes out;
  out.assign(picture->pixels.size(), 0);
  const uint8_t* src = picture->pixels.data();
  uint8_t* dst = out.data();
  {
    for (int oy = 0; oy < outH; ++oy) {
      for (int ox = 0; ox < outW; ++ox) {
        int x = ox, y = oy;  // where output (ox, oy) lies in the stored picture
        switch (orientation) {
          case 2:
            x = w - 1 - ox;
            break;
          case 3:
            x = w - 1 - ox, y = h - 1 - oy;
            break;
          case 4:
            y = h - 1 - oy;
            break;
          case 5:
            x = oy, y = ox;
            break;
          // A stored 4 by 3 picture becomes 3 by 4, and output (0, 0) takes stored (0, 2), the
          // bottom-left corner: a quarter turn clockwise.
          case 6:
            x = oy, y = h - 1 - ox;
            break;
          case 7:
            x = w - 1 - oy, y = h - 1 - ox;
            break;
          case 8:
            x = w - 1 - oy, y = ox;
            break;
        }
        memcpy(dst + (static_cast<size_t>(oy) * outW + ox) * n,
               src + (static_cast<size_t>(y) * w + x) * n, n);
      }
    }
  }
  picture->pixels.swap(out);
  picture->width = outW;
  picture->height = outH;
}

}  // namespace kscale
