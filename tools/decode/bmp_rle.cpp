#include "decode/bmp_rle.h"

#include <vector>

namespace kscale {

namespace {

bool Bad(const char* why, std::string* error) {
  *error = std::string("bad BMP: ") + why;
  return false;
}

}  // namespace

bool UnpackBmpRle(const uint8_t* data, size_t size, int bits, int width, int height,
                  const RleRow& row, std::string* error) {
  const size_t w = static_cast<size_t>(width);
  const size_t h = static_cast<size_t>(height);
  std::vector<uint8_t> indices(w, 0);  // of row y
  // Writers encode the row's padding to four bytes too: pixels up to there are dropped,
  // past there refused.
  const size_t limit = (w * static_cast<size_t>(bits) + 31) / 32 * 32 / static_cast<size_t>(bits);
  size_t x = 0, y = 0, at = 0;
  // Row y is done: handed over, and the next one starts empty.
  auto finish = [&]() {
    if (y >= h) return true;
    if (!row(static_cast<int>(y), indices.data())) return false;
    indices.assign(w, 0);
    ++y;
    return true;
  };
  // The i-th pixel of a run or stretch whose bytes start at `from`: two to a byte in RLE4,
  // high nibble first.
  auto sample = [bits](const uint8_t* from, size_t i) -> uint8_t {
    if (bits == 8) return from[i];
    return static_cast<uint8_t>(i % 2 == 0 ? from[i / 2] >> 4 : from[i / 2] & 15);
  };
  while (true) {
    if (size - at < 2) return Bad("the file is truncated (no end-of-bitmap mark)", error);
    const size_t count = data[at];
    const uint8_t value = data[at + 1];
    at += 2;
    if (count > 0) {
      // A run of `count` pixels of one byte (RLE4: its two nibbles in turn).
      if (y >= h) return Bad("a run past the end of the bitmap", error);
      if (count > limit - x) return Bad("a run past the end of a row", error);
      for (size_t i = 0; i < count && x + i < w; ++i) {
        indices[x + i] = bits == 8 ? value : sample(&value, i % 2);
      }
      x += count;
      continue;
    }
    if (value == 0) {  // end of line
      if (!finish()) return false;
      x = 0;
      continue;
    }
    if (value == 1) {  // end of bitmap: the rest is left empty
      while (y < h) {
        if (!finish()) return false;
      }
      return true;
    }
    if (value == 2) {  // a move right and up
      if (size - at < 2) return Bad("the file is truncated (in a move)", error);
      const size_t dx = data[at], dy = data[at + 1];
      at += 2;
      if (dx > limit - x || dy > h - y) return Bad("a move past the end of the bitmap", error);
      for (size_t i = 0; i < dy; ++i) {
        if (!finish()) return false;
      }
      x += dx;
      continue;
    }
    // Absolute: `value` pixels stored as they are, padded to a 16-bit boundary.
    const size_t n = value;
    const size_t bytes = bits == 8 ? n : (n + 1) / 2;
    const size_t padded = bytes + (bytes & 1);
    if (size - at < padded) return Bad("the file is truncated (in an absolute run)", error);
    if (y >= h) return Bad("a run past the end of the bitmap", error);
    if (n > limit - x) return Bad("a run past the end of a row", error);
    for (size_t i = 0; i < n && x + i < w; ++i) indices[x + i] = sample(data + at, i);
    x += n;
    at += padded;
  }
}

}  // namespace kscale
