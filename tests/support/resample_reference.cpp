#include "support/resample_reference.h"

#include <math.h>

#include <algorithm>

#include "resample/kernel_shapes.h"

namespace resample_reference {

namespace {

const double kPi = 3.14159265358979323846;

int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

int Support(Filter f) { return f == kLanczos ? 3 : 2; }

// Quantised running sums of real weights k (sum K > 0) in units of 2^bits.
std::vector<int64_t> Quantise(const std::vector<int64_t>& k, int bits) {
  int64_t total = 0;
  for (int64_t v : k) total += v;
  std::vector<int64_t> out;
  int64_t running = 0, before = 0;
  for (int64_t v : k) {
    running += v;
    const int64_t rounded = FloorDiv(running * (int64_t{2} << bits) + total, 2 * total);
    out.push_back(rounded - before);
    before = rounded;
  }
  return out;
}

struct Bounds {
  bool fits = true;  // every weight in 16 bits
  int64_t positive = 0, negative = 0, absolute = 0;
};

Bounds BoundsOf(const Direction& d) {
  Bounds b;
  for (const auto& w : d.weights) {
    int64_t p = 0, n = 0;
    for (int64_t v : w) {
      if (v > 32767 || v < -32768) b.fits = false;
      (v > 0 ? p : n) += v > 0 ? v : -v;
    }
    b.positive = std::max(b.positive, p);
    b.negative = std::max(b.negative, n);
    b.absolute = std::max(b.absolute, p + n);
  }
  return b;
}

// A kernel direction at a unit: the taps |(2i + 1) D - (2j + 1) S| < support 2 max(S, D),
// inside the source, each weighing the shape at |x| = |that| / 2 max(S, D) truncated to
// units of 2^-30.
Direction KernelDirection(Filter filter, int64_t s, int64_t d, int bits) {
  Direction out;
  out.src = s;
  out.dst = d;
  out.bits = bits;
  const int64_t m = 2 * std::max(s, d), span = Support(filter) * m;
  for (int64_t j = 0; j < d; ++j) {
    std::vector<int64_t> k;
    int64_t first = -1;
    for (int64_t i = std::max<int64_t>(0, ((2 * j + 1) * s - span) / (2 * d) - 1); i < s; ++i) {
      const int64_t n = (2 * i + 1) * d - (2 * j + 1) * s;
      if (n >= span) break;
      if (n <= -span) continue;
      if (first < 0) first = i;
      const uint64_t u = (static_cast<uint64_t>(n < 0 ? -n : n) << 30) / static_cast<uint64_t>(m);
      k.push_back(filter == kLanczos ? kaldrix::LanczosShape(u) : kaldrix::CubicShape(u));
    }
    int64_t total = 0;
    for (int64_t v : k) total += v;
    if (j == 0 || total < out.leastTotal) out.leastTotal = total;
    out.first.push_back(first);
    out.weights.push_back(Quantise(k, bits));
  }
  return out;
}

// The area filter's directions: blends, overlap weights, or runs past 64 taps.
Direction AreaDirection(int64_t s, int64_t d) {
  Direction out;
  out.src = s;
  out.dst = d;
  out.bits = 14;
  if (s <= 2 * d) {
    for (int64_t j = 0; j < d; ++j) {
      const int64_t p = (2 * j + 1) * s - d;
      int64_t i = 0, f = 0;
      if (p > 0) {
        i = p / (2 * d);
        f = ((p % (2 * d)) * 16384 + d) / (2 * d);
      }
      if (i >= s - 1) {
        i = s - 1;
        f = 0;
      }
      out.first.push_back(i);
      out.weights.push_back(f ? std::vector<int64_t>{16384 - f, f} : std::vector<int64_t>{16384});
    }
    return out;
  }
  int64_t most = 0;
  for (int64_t j = 0; j < d; ++j) most = std::max(most, ((j + 1) * s - 1) / d - j * s / d + 1);
  out.run = most > 64;
  for (int64_t j = 0; j < d; ++j) {
    const int64_t lo = j * s / d, hi = ((j + 1) * s - 1) / d;
    out.first.push_back(lo);
    if (out.run) {
      out.last.push_back(hi);
      out.a.push_back((lo + 1) * d - j * s);
      out.b.push_back((j + 1) * s - hi * d);
      continue;
    }
    std::vector<int64_t> k;
    for (int64_t i = lo; i <= hi; ++i) {
      k.push_back(std::min((i + 1) * d, (j + 1) * s) - std::max(i * d, j * s));
    }
    out.weights.push_back(Quantise(k, 14));
  }
  return out;
}

int RatioBits(int64_t s, int64_t d, int most) {
  int e = 0;
  for (int64_t r = s / d; r >= 2 && e < most; r >>= 1) ++e;
  return e;
}

}  // namespace

int MaxReduction(Filter filter) { return filter == kArea ? 0 : 256; }

Method Plan(Filter filter, int srcWidth, int srcHeight, int dstWidth, int dstHeight) {
  Method m;
  if (filter == kArea) {
    m.h = AreaDirection(srcWidth, dstWidth);
    m.v = AreaDirection(srcHeight, dstHeight);
    m.fraction = 6;
    return m;
  }
  const int64_t limit = int64_t{1} << 31;
  for (int bv = 14 + RatioBits(srcHeight, dstHeight, 8);; --bv) {
    m.v = KernelDirection(filter, srcHeight, dstHeight, bv);
    const Bounds b = BoundsOf(m.v);
    if (b.fits && 255 * std::max(b.positive, b.negative) + (int64_t{1} << (bv - 1)) < limit) break;
  }
  const Bounds bv = BoundsOf(m.v);
  for (int bh = 14 + RatioBits(srcWidth, dstWidth, 6);; --bh) {
    m.h = KernelDirection(filter, srcWidth, dstWidth, bh);
    const Bounds b = BoundsOf(m.h);
    if (!b.fits) continue;
    for (int f = std::min(6, 22 - bh); f >= 0; --f) {
      const int64_t t = ((255 * std::max(bv.positive, bv.negative)) >> (m.v.bits - f)) + 1;
      if (t <= 32767 && b.absolute * t + (int64_t{1} << (bh + f - 1)) < limit) {
        m.fraction = f;
        return m;
      }
    }
  }
}

bool Scale(Filter filter, const PlaneView& src, uint8_t* dst, ptrdiff_t dstStride, int dstWidth,
           int dstHeight) {
  const Method m = Plan(filter, src.width, src.height, dstWidth, dstHeight);
  const int c = src.channels, f = m.fraction;
  const int64_t lo32 = -(int64_t{1} << 31), hi32 = (int64_t{1} << 31) - 1;
  std::vector<int64_t> t(static_cast<size_t>(src.width) * c);
  for (int y = 0; y < dstHeight; ++y) {
    for (int x = 0; x < src.width * c; ++x) {
      auto at = [&](int64_t row) { return int64_t{src.data[row * src.stride + x]}; };
      if (m.v.run) {
        int64_t sum = 0;
        for (int64_t r = m.v.first[y] + 1; r < m.v.last[y]; ++r) sum += at(r);
        const int64_t n = m.v.a[y] * at(m.v.first[y]) + m.v.dst * sum + m.v.b[y] * at(m.v.last[y]);
        t[x] = (n * (int64_t{2} << f) + m.v.src) / (2 * m.v.src);
      } else {
        const int shift = m.v.bits - f;
        int64_t sum = int64_t{1} << (shift - 1);
        for (size_t k = 0; k < m.v.weights[y].size(); ++k) {
          sum += m.v.weights[y][k] * at(m.v.first[y] + static_cast<int64_t>(k));
          if (sum < lo32 || sum > hi32) return false;
        }
        t[x] = FloorDiv(sum, int64_t{1} << shift);
      }
      if (t[x] < -32768 || t[x] > 32767) return false;
    }
    for (int x = 0; x < dstWidth; ++x) {
      for (int ch = 0; ch < c; ++ch) {
        auto at = [&](int64_t col) { return t[col * c + ch]; };
        int64_t value;
        if (m.h.run) {
          int64_t sum = 0;
          for (int64_t i = m.h.first[x] + 1; i < m.h.last[x]; ++i) sum += at(i);
          const int64_t n =
              m.h.a[x] * at(m.h.first[x]) + m.h.dst * sum + m.h.b[x] * at(m.h.last[x]);
          value = (n + (m.h.src << (f - 1))) / (m.h.src << f);
        } else {
          const int shift = m.h.bits + f;
          int64_t sum = int64_t{1} << (shift - 1);
          for (size_t k = 0; k < m.h.weights[x].size(); ++k) {
            sum += m.h.weights[x][k] * at(m.h.first[x] + static_cast<int64_t>(k));
            if (sum < lo32 || sum > hi32) return false;
          }
          value = FloorDiv(sum, int64_t{1} << shift);
        }
        dst[y * dstStride + x * c + ch] =
            static_cast<uint8_t>(std::min<int64_t>(255, std::max<int64_t>(0, value)));
      }
    }
  }
  return true;
}

RealDirection RealWeights(Filter filter, int src, int dst) {
  RealDirection out;
  const double s = src, d = dst;
  for (int j = 0; j < dst; ++j) {
    std::vector<double> w;
    int first = -1;
    if (filter == kArea && src > 2 * dst) {
      // The overlap of [j S / D, (j + 1) S / D) with each source sample, as a share.
      const double lo = j * s / d, hi = (j + 1) * s / d;
      for (int i = static_cast<int>(floor(lo)); i < src && i < hi; ++i) {
        if (first < 0) first = i;
        w.push_back((std::min(hi, i + 1.0) - std::max(lo, double(i))) / (hi - lo));
      }
    } else if (filter == kArea) {
      double p = (j + 0.5) * s / d - 0.5;
      p = std::min(std::max(p, 0.0), s - 1);
      first = static_cast<int>(floor(p));
      w = {1 - (p - first), p - first};
      if (first + 1 >= src) w.pop_back();
    } else {
      const double scale = std::max(s / d, 1.0), support = Support(filter) * scale;
      const double centre = (j + 0.5) * s / d;
      double total = 0;
      for (int i = std::max(0, static_cast<int>(centre - support) - 1); i < src; ++i) {
        const double x = (i + 0.5 - centre) / scale;
        if (fabs(i + 0.5 - centre) >= support) {
          if (first >= 0) break;
          continue;
        }
        if (first < 0) first = i;
        double k;
        const double u = fabs(x);
        if (filter == kCubic) {
          k = u < 1 ? 1.5 * u * u * u - 2.5 * u * u + 1
                    : -0.5 * u * u * u + 2.5 * u * u - 4 * u + 2;
        } else {
          k = u == 0 ? 1 : 3 * sin(kPi * u) * sin(kPi * u / 3) / (kPi * kPi * u * u);
        }
        w.push_back(k);
        total += k;
      }
      for (double& v : w) v /= total;
    }
    out.first.push_back(first);
    out.shares.push_back(w);
  }
  return out;
}

double RealValue(const PlaneView& src, const RealDirection& horizontal,
                 const RealDirection& vertical, int x, int y, int c) {
  double value = 0;
  const std::vector<double>& wv = vertical.shares[y];
  const std::vector<double>& wh = horizontal.shares[x];
  for (size_t a = 0; a < wv.size(); ++a) {
    const int row = vertical.first[y] + static_cast<int>(a);
    double line = 0;
    for (size_t b = 0; b < wh.size(); ++b) {
      const int col = horizontal.first[x] + static_cast<int>(b);
      line += wh[b] * src.data[row * src.stride + col * src.channels + c];
    }
    value += wv[a] * line;
  }
  return std::min(255.0, std::max(0.0, value));
}

}  // namespace resample_reference
