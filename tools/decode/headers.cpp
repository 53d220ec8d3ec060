#include "decode/headers.h"

#include <string.h>

#include <algorithm>
#include <vector>

namespace kscale {

namespace {

uint32_t Be16(const uint8_t* p) { return (p[0] << 8) | p[1]; }
uint32_t Be32(const uint8_t* p) { return (Be16(p) << 16) | Be16(p + 2); }

// The fewest bytes the scans of a frame can hold: every 8x8 block of every component is
// coded, at least a DC code and an end-of-block code of one bit each in a sequential
// file, and at least the DC code in a progressive one (whose later scans can skip runs
// of blocks). 0 when the frame header is too short to say.
long long LeastScanBytes(int marker, const uint8_t* body, size_t bodySize) {
  const long long height = Be16(body + 1);
  const long long width = Be16(body + 3);
  const int components = body[5];
  if (bodySize < 6 + 3 * static_cast<size_t>(components)) return 0;
  int hMax = 1, vMax = 1;
  for (int c = 0; c < components; ++c) {
    hMax = std::max(hMax, body[7 + 3 * c] >> 4);
    vMax = std::max(vMax, body[7 + 3 * c] & 15);
  }
  long long blocks = 0;
  for (int c = 0; c < components; ++c) {
    const int h = body[7 + 3 * c] >> 4, v = body[7 + 3 * c] & 15;
    const long long across = (width * h + 8LL * hMax - 1) / (8LL * hMax);
    const long long down = (height * v + 8LL * vMax - 1) / (8LL * vMax);
    blocks += across * down;
  }
  const bool progressive = marker == 0xc2 || marker == 0xc6 || marker == 0xca || marker == 0xce;
  return blocks * (progressive ? 1 : 2) / 8;
}

}  // namespace

// The logical screen, where the first frame lies on it, and every frame's size: WIC may
// decode all frames when it opens the file, so an animation is refused (or its frames'
// sizes checked) before that.
bool ReadGifHeader(const uint8_t* data, size_t size, const DecodeOptions& options,
                   PictureHeader* header, std::string* error) {
  if (size < 13) {
    *error = "bad GIF: the file is truncated";
    return false;
  }
  header->width = data[6] | (data[7] << 8);
  header->height = data[8] | (data[9] << 8);
  header->onScreen = true;
  if (!CheckPictureSize("GIF", header->width, header->height, options, error)) return false;
  auto skipBlocks = [&](size_t at) {  // sub-blocks up to and past the empty one
    while (at < size && data[at] != 0) at += 1 + data[at];
    return at + 1;
  };
  size_t at = 13 + ((data[10] & 0x80) != 0 ? 3u << ((data[10] & 7) + 1) : 0);
  long long frames = 0, pixels = 0;
  while (at < size && data[at] != 0x3b) {
    if (data[at] == 0x21) {
      at = skipBlocks(at + 2);
    } else if (data[at] == 0x2c && size - at >= 10) {
      const int left = data[at + 1] | (data[at + 2] << 8);
      const int top = data[at + 3] | (data[at + 4] << 8);
      const int width = data[at + 5] | (data[at + 6] << 8);
      const int height = data[at + 7] | (data[at + 8] << 8);
      if (!CheckPictureSize("GIF frame", width, height, options, error)) return false;
      if (++frames == 1) {
        header->left = left;
        header->top = top;
      } else if (!options.firstFrame) {
        *error =
            "is an animated GIF: add --first-frame to scale its first frame, or split it "
            "into pictures first";
        return false;
      }
      pixels += static_cast<long long>(width) * height;
      if (pixels > 4 * options.maxPixels) {
        *error = "the frames of this GIF hold more than " + std::to_string(4 * options.maxPixels) +
                 " pixels in all: raise --max-pixels to read it";
        return false;
      }
      const int flags = data[at + 9];
      at += 10 + ((flags & 0x80) != 0 ? 3u << ((flags & 7) + 1) : 0) + 1;  // + LZW code size
      at = skipBlocks(at);
    } else {
      break;
    }
  }
  if (frames == 0) {
    *error = "bad GIF: no frame";
    return false;
  }
  return true;
}

// IHDR, and whether a tRNS chunk (transparency, hence alpha) comes before the pixels.
bool ReadPngHeader(const uint8_t* data, size_t size, PictureHeader* header, std::string* error) {
  if (size < 33 || memcmp(data + 12, "IHDR", 4) != 0) {
    *error = "bad PNG: no IHDR chunk";
    return false;
  }
  header->width = Be32(data + 16);
  header->height = Be32(data + 20);
  header->bits = data[24];
  static const int kChannels[] = {1, 0, 3, 3, 2, 0, 4};
  const int type = data[25];
  header->channels = type <= 6 ? kChannels[type] : 0;
  if (header->channels == 0) {
    *error = "bad PNG: colour type " + std::to_string(type);
    return false;
  }
  for (size_t at = 8; size - at >= 12;) {
    const uint32_t length = Be32(data + at);
    if (memcmp(data + at + 4, "IDAT", 4) == 0) break;
    if (memcmp(data + at + 4, "tRNS", 4) == 0 && (type == 0 || type == 2 || type == 3)) {
      ++header->channels;
      break;
    }
    if (length > size - at - 12) break;
    at += 12 + length;
  }
  return true;
}

// The frame header, the EXIF block and the ICC profile (its APP2 parts in order), and the
// end-of-image marker.
bool ReadJpegHeader(const uint8_t* data, size_t size, PictureHeader* header, DecodedExtras* extras,
                    std::string* error) {
  std::vector<std::string> iccParts;
  bool haveFrame = false;
  long long leastScanBytes = 0;
  size_t afterFrame = 0;
  for (size_t at = 2; at <= size && size - at >= 4 && !haveFrame;) {
    if (data[at] != 0xff) {
      *error = "bad JPEG: a marker was expected";
      return false;
    }
    const int marker = data[at + 1];
    if (marker == 0xff) {
      ++at;
      continue;
    }
    const uint32_t length = Be16(data + at + 2);
    if (length < 2 || length > size - at - 2) break;
    const uint8_t* body = data + at + 4;
    const size_t bodySize = length - 2;
    if (marker == 0xe1 && bodySize > 6 && memcmp(body, "Exif\0", 6) == 0 && extras->exif.empty()) {
      extras->exif.assign(reinterpret_cast<const char*>(body) + 6, bodySize - 6);
    } else if (marker == 0xe2 && bodySize > 14 && memcmp(body, "ICC_PROFILE\0", 12) == 0) {
      const size_t seq = body[12];
      if (seq >= 1 && seq <= 255) {
        if (iccParts.size() < seq) iccParts.resize(seq);
        iccParts[seq - 1].assign(reinterpret_cast<const char*>(body) + 14, bodySize - 14);
      }
    } else if (marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 &&
               marker != 0xcc && bodySize >= 6) {
      header->bits = body[0];
      header->height = Be16(body + 1);
      header->width = Be16(body + 3);
      header->channels = body[5];
      haveFrame = true;
      afterFrame = at + 2 + length;
      leastScanBytes = LeastScanBytes(marker, body, bodySize);
    }
    at += 2 + length;
  }
  if (!haveFrame) {
    *error = "bad JPEG: the file is truncated before its frame header";
    return false;
  }
  if (header->channels == 4) {
    *error = "CMYK JPEG pictures are not read by the Windows build: convert to RGB first";
    return false;
  }
  if (header->channels != 1 && header->channels != 3) {
    *error = "bad JPEG: " + std::to_string(header->channels) + " components";
    return false;
  }
  size_t end = size;
  while (end > 2 && data[end - 1] == 0) --end;  // padding some writers leave
  if (end < 4 || data[end - 2] != 0xff || data[end - 1] != 0xd9) {
    *error = "bad JPEG: Premature end of JPEG file";
    return false;
  }
  header->scanBytes = static_cast<long long>(end - afterFrame);
  header->leastScanBytes = leastScanBytes;
  for (const std::string& part : iccParts) extras->icc += part;
  return true;
}

}  // namespace kscale
