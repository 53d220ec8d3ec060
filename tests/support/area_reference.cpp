#include "support/area_reference.h"

#include <math.h>

namespace area_reference {

namespace {

// floor(a / b) for b > 0 and any a.
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

Direction Weights(int src, int dst) {
  const int64_t s = src, d = dst;
  Direction out;
  out.first.resize(dst);
  out.units.resize(dst);
  out.shares.resize(dst);
  for (int64_t j = 0; j < d; ++j) {
    std::vector<int>& units = out.units[j];
    std::vector<double>& shares = out.shares[j];
    if (s > 2 * d) {
      // Overlap of [jS, (j+1)S) with each [iD, (i+1)D); the integer weights are the
      // differences of the rounded running sums (round half up of sum * 2^14 / S).
      const int64_t lo = j * s, hi = (j + 1) * s;
      const int64_t first = lo / d, last = (hi + d - 1) / d - 1;
      out.first[j] = static_cast<int>(first);
      int64_t running = 0, rounded = 0;
      for (int64_t i = first; i <= last; ++i) {
        const int64_t a = i * d > lo ? i * d : lo;
        const int64_t b = (i + 1) * d < hi ? (i + 1) * d : hi;
        running += b - a;
        const int64_t next = FloorDiv(2 * running * 16384 + s, 2 * s);
        units.push_back(static_cast<int>(next - rounded));
        rounded = next;
        shares.push_back(static_cast<double>(b - a) / static_cast<double>(s));
      }
      continue;
    }
    // p = (j + 0.5) S / D - 0.5 clamped to [0, S - 1]; floor(p) and the next sample.
    double p = (static_cast<double>(j) + 0.5) * s / d - 0.5;
    if (p < 0) p = 0;
    if (p > s - 1) p = static_cast<double>(s - 1);
    const int64_t base = static_cast<int64_t>(floor(p));
    out.first[j] = static_cast<int>(base);
    shares.push_back(1 - (p - base));
    shares.push_back(p - base);
    // The same in integers: 2D p = (2j + 1) S - D.
    const int64_t twice = (2 * j + 1) * s - d;
    int64_t index = 0, fraction = 0;
    if (twice > 0) {
      index = twice / (2 * d);
      fraction = FloorDiv((twice - index * 2 * d) * 16384 * 2 + 2 * d, 4 * d);
    }
    if (index >= s - 1) {
      index = s - 1;
      fraction = 0;
    }
    if (index != base) {
      // Double and integer disagree only when p is within rounding of an integer; keep
      // the integer's sample and let its weights carry the value.
      out.first[j] = static_cast<int>(index);
      shares[0] = 1 - (p - index);
      shares[1] = p - index;
    }
    units.push_back(static_cast<int>(16384 - fraction));
    units.push_back(static_cast<int>(fraction));
  }
  return out;
}

void Scale(const PlaneView& src, uint8_t* dst, ptrdiff_t dstStride, int dstWidth, int dstHeight) {
  const Direction h = Weights(src.width, dstWidth);
  const Direction v = Weights(src.height, dstHeight);
  const int c = src.channels;
  std::vector<int> t(static_cast<size_t>(src.width) * c);
  for (int y = 0; y < dstHeight; ++y) {
    // The vertical pass on every column: 6 fraction bits kept, rounded half up.
    for (int x = 0; x < src.width * c; ++x) {
      int64_t sum = 0;
      for (size_t k = 0; k < v.units[y].size(); ++k) {
        const int row = v.first[y] + static_cast<int>(k);
        if (row >= src.height) continue;  // a weight of 0 past the last row
        sum += int64_t{v.units[y][k]} * src.data[row * src.stride + x];
      }
      t[x] = static_cast<int>((sum + 128) >> 8);
    }
    // The horizontal pass, rounded once to the result.
    for (int x = 0; x < dstWidth; ++x) {
      for (int ch = 0; ch < c; ++ch) {
        int64_t sum = 0;
        for (size_t k = 0; k < h.units[x].size(); ++k) {
          const int col = h.first[x] + static_cast<int>(k);
          if (col >= src.width) continue;
          sum += int64_t{h.units[x][k]} * t[col * c + ch];
        }
        dst[y * dstStride + x * c + ch] = static_cast<uint8_t>((sum + (1 << 19)) >> 20);
      }
    }
  }
}

double RealValue(const PlaneView& src, const Direction& horizontal, const Direction& vertical,
                 int x, int y, int c) {
  double value = 0;
  for (size_t a = 0; a < vertical.shares[y].size(); ++a) {
    const int row = vertical.first[y] + static_cast<int>(a);
    if (row >= src.height || vertical.shares[y][a] == 0) continue;
    for (size_t b = 0; b < horizontal.shares[x].size(); ++b) {
      const int col = horizontal.first[x] + static_cast<int>(b);
      if (col >= src.width || horizontal.shares[x][b] == 0) continue;
      value += vertical.shares[y][a] * horizontal.shares[x][b] *
               src.data[row * src.stride + col * src.channels + c];
    }
  }
  return value;
}

}  // namespace area_reference
