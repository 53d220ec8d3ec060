/*
 * Resizes an image in two separable passes, once in integers with range checks and once in double
 * precision for comparison. Plan derives each axis's weights and the fraction bits kept between
 * passes from the filter, the sizes and the sample size alone. ScaleWith then filters vertically
 * into a row t and horizontally from t into the output, returning false as soon as a checked value
 * leaves its range. For the real values, RealWeights runs once per axis with the same sizes, and
 * RealValue combines the two results.
 */
#include "support/resample_reference.h"

#include <math.h>

#include <algorithm>

#include "resample/kernel_shapes.h"

namespace resample_reference {

namespace {

const double kPi = 3.14159265358979323846;

// Rounds toward minus infinity for b > 0, where the built-in division truncates toward zero:
// FloorDiv(-5, 4) is -((5 + 3) / 4) = -2, not -1.
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

int Support(Filter f) { return f == kLanczos ? 3 : 2; }

// floor((2^(bits + 1) c + k) / 2k) = floor(c 2^bits / k + 1/2), k > 0, by long division
// a bit at a time, since c 2^bits passes 64 bits at 16-bit units.
int64_t RoundedShare(int64_t c, int64_t k, int bits) {
  // The floor leaves rest in [0, k) even for a negative c, so the loop produces fraction bits
  // only. With c = -1, k = 3, bits = 2: whole = -1, rest = 2, the loop ends with share = 2 and
  // rest = 2, and the result is -4 + 2 + 1 = -1.
  const int64_t whole = FloorDiv(c, k);
  int64_t rest = c - whole * k, share = 0;
  for (int i = 0; i < bits; ++i) {
    rest *= 2;
    share *= 2;
    if (rest >= k) {
      rest -= k;
      ++share;
    }
  }
  return whole * (int64_t{1} << bits) + share + (2 * rest >= k ? 1 : 0);
}

// Quantised running sums of real weights k (sum K > 0) in units of 2^bits.
std::vector<int64_t> Quantise(const std::vector<int64_t>& k, int bits) {
  int64_t total = 0;
  for (int64_t v : k) total += v;
  std::vector<int64_t> out;
  int64_t before = 0, running = 0;
  for (int64_t v : k) {
    running += v;
    // Rounding the running sum and not each weight makes the differences add up to exactly 2^bits:
    // {1, 1, 1} at 2 bits has rounded sums 1, 3, 4 and gives 1, 2, 1.
    const int64_t rounded = RoundedShare(running, total, bits);
    out.push_back(rounded - before);
    before = rounded;
  }
  return out;
}

struct Bounds {
  bool fits = true;  // every weight in 16 bits (32 at 16-bit samples)
  int64_t positive = 0, negative = 0, absolute = 0;
};

// Takes the largest one-sided and absolute weight sums of a single destination, which bound its
// partial sums in whatever order the taps come. A run has no weights, so it fits with sums of
// zero.
Bounds BoundsOf(const Direction& d, int sampleBytes = 1) {
  const int64_t most = sampleBytes == 1 ? 32767 : 2147483647;
  Bounds b;
  for (const auto& w : d.weights) {
    int64_t p = 0, n = 0;
    for (int64_t v : w) {
      if (v > most || v < -most - 1) b.fits = false;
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
    // The start is at or before the first tap, and the two tests below trim the window exactly. n
    // grows with i, so the first n at or past span ends it.
    for (int64_t i = std::max<int64_t>(0, ((2 * j + 1) * s - span) / (2 * d) - 1); i < s; ++i) {
      const int64_t n = (2 * i + 1) * d - (2 * j + 1) * s;
      if (n >= span) break;
      if (n <= -span) continue;
      if (first < 0) first = i;
      const uint64_t u = (static_cast<uint64_t>(n < 0 ? -n : n) << 30) / static_cast<uint64_t>(m);
      k.push_back(filter == kLanczos ? kaldrix::LanczosShape(u) : kaldrix::CubicShape(u));
    }
    int64_t total = 0, magnitude = 0;
    for (int64_t v : k) {
      total += v;
      magnitude += v < 0 ? -v : v;
    }
    if (j == 0 || total < out.leastTotal) out.leastTotal = total;
    // Each value within 2^-27 = 8 units of the real function's.
    const double n = static_cast<double>(k.size()), e = 8 * n;
    // A share is off by its value's error over total, plus the real value times the error of 1 /
    // total. Summed over the taps, the real magnitudes are at most magnitude + e and the real sum
    // is at least total - e, which gives this product.
    const double share = e / total * (1 + (magnitude + e) / (total - e));
    out.shareError = std::max(out.shareError, share);
    out.first.push_back(first);
    out.weights.push_back(Quantise(k, bits));
  }
  return out;
}

// The taps a 16-bit direction's unit is chosen for: the most any destination may read.
int64_t AreaTaps(int64_t s, int64_t d) {
  if (s <= 2 * d) return s < 2 ? 1 : 2;
  int64_t most = 0;
  for (int64_t j = 0; j < d; ++j) most = std::max(most, ((j + 1) * s - 1) / d - j * s / d + 1);
  return most;
}

// The area filter's directions: blends, overlap weights, or runs past 64 taps, in units
// of 2^bits (14 at 8 bits).
Direction AreaDirection(int64_t s, int64_t d, int bits = 14) {
  Direction out;
  out.src = s;
  out.dst = d;
  out.bits = bits;
  const int64_t one = int64_t{1} << bits;
  // Up to a halving, two neighbours are blended at the position p / 2D = (j + 1/2) S / D - 1/2.
  // For S = 3, D = 2, j = 1 at 14 bits: p = 7, i = 1, f = 12288, so the weights are 4096 and
  // 12288.
  if (s <= 2 * d) {
    for (int64_t j = 0; j < d; ++j) {
      const int64_t p = (2 * j + 1) * s - d;
      int64_t i = 0, f = 0;
      if (p > 0) {
        i = p / (2 * d);
        f = ((p % (2 * d)) * one + d) / (2 * d);
      }
      if (i >= s - 1) {
        i = s - 1;
        f = 0;
      }
      out.first.push_back(i);
      out.weights.push_back(f ? std::vector<int64_t>{one - f, f} : std::vector<int64_t>{one});
    }
    return out;
  }
  const int64_t most = AreaTaps(s, d);
  // Runs keep exact overlaps: a + D (hi - lo - 1) + b = S, so ScaleWith divides by S and needs no
  // unit of 2^bits.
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
      // In units where a source sample is D wide and a destination S wide, the overlaps are whole
      // numbers that sum to S: S = 5, D = 2, j = 0 gives 2, 2, 1.
      k.push_back(std::min((i + 1) * d, (j + 1) * s) - std::max(i * d, j * s));
    }
    out.weights.push_back(Quantise(k, bits));
  }
  return out;
}

int RatioBits(int64_t s, int64_t d, int most) {
  int e = 0;
  for (int64_t r = s / d; r >= 2 && e < most; r >>= 1) ++e;
  return e;
}

// ceil(log2 n).
int LogBits(int64_t n) {
  int b = 0;
  while ((int64_t{1} << b) < n) ++b;
  return b;
}

// A 16-bit direction: units min(ceil(log2 T) + low, 30) for a window of T taps (a
// kernel's: min(ceil(support 2 max(S, D) / D), S)), lowered while a weight leaves 32 bits.
Direction DeepDirection(Filter filter, int64_t s, int64_t d, int low) {
  const int64_t taps = filter == kArea
                           ? AreaTaps(s, d)
                           : std::min(s, (Support(filter) * 2 * std::max(s, d) + d - 1) / d);
  // Starts at the finest unit, 1 + 20 = 21 bits for a horizontal two-tap blend, and stops at the
  // first whose weights all fit.
  for (int bits = std::min(LogBits(taps) + low, 30);; --bits) {
    Direction out =
        filter == kArea ? AreaDirection(s, d, bits) : KernelDirection(filter, s, d, bits);
    if (out.run) out.bits = 0;
    if (BoundsOf(out, 2).fits) return out;
  }
}

Method DeepPlan(Filter filter, int srcWidth, int srcHeight, int dstWidth, int dstHeight) {
  Method m;
  m.h = DeepDirection(filter, srcWidth, dstWidth, 20);
  m.v = DeepDirection(filter, srcHeight, dstHeight, 19);
  m.fraction = 2;
  // A run is a weighted mean, so t is at most 65535 * 4 = 262140 and needs no check. Otherwise the
  // fraction shrinks once a one-sided weight sum passes about four times 2^bits; the + 1 covers
  // rounding.
  if (!m.v.run) {
    const Bounds b = BoundsOf(m.v, 2);
    while (m.fraction > 0 &&
           ((65535 * std::max(b.positive, b.negative)) >> (m.v.bits - m.fraction)) + 1 >=
               (int64_t{1} << 20)) {
      --m.fraction;
    }
  }
  return m;
}

// A sample of either size: rows stride bytes apart.
inline int64_t SampleAt(const PlaneView& p, int64_t row, int64_t x) {
  return p.data[row * p.stride + x];
}
inline int64_t SampleAt(const PlaneView16& p, int64_t row, int64_t x) {
  return reinterpret_cast<const uint16_t*>(reinterpret_cast<const uint8_t*>(p.data) +
                                           row * p.stride)[x];
}
inline void Put(uint8_t* dst, ptrdiff_t stride, int64_t y, int64_t x, int64_t v) {
  dst[y * stride + x] = static_cast<uint8_t>(v);
}
inline void Put(uint16_t* dst, ptrdiff_t stride, int64_t y, int64_t x, int64_t v) {
  reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(dst) + y * stride)[x] =
      static_cast<uint16_t>(v);
}

// The method over either sample size. At 8 bits every partial sum must stay inside 32
// bits and t inside 16; at 16 bits |t| below 2^20 (the sums are exact in 64 bits).
template <typename View, typename Out>
bool ScaleWith(const Method& m, const View& src, Out* dst, ptrdiff_t dstStride, int dstWidth,
               int dstHeight, int64_t maxValue, bool deep) {
  const int c = src.channels, f = m.fraction;
  const int64_t lo32 = -(int64_t{1} << 31), hi32 = (int64_t{1} << 31) - 1;
  const int64_t tLimit = deep ? int64_t{1} << 20 : 32768;
  std::vector<int64_t> t(static_cast<size_t>(src.width) * c);
  for (int y = 0; y < dstHeight; ++y) {
    for (int x = 0; x < src.width * c; ++x) {
      auto at = [&](int64_t row) { return SampleAt(src, row, x); };
      if (m.v.run) {
        int64_t sum = 0;
        for (int64_t r = m.v.first[y] + 1; r < m.v.last[y]; ++r) sum += at(r);
        const int64_t n = m.v.a[y] * at(m.v.first[y]) + m.v.dst * sum + m.v.b[y] * at(m.v.last[y]);
        // Doubling n and adding S before dividing by 2S rounds to nearest even for an odd S.
        // Samples all at 255 with f = 6 give 255 * 64 = 16320.
        t[x] = (n * (int64_t{2} << f) + m.v.src) / (2 * m.v.src);
      } else {
        const int shift = m.v.bits - f;
        // The rounding half goes in before the first product, so the check in the loop covers
        // partial sums that include it. A false return leaves the rows before y already written.
        int64_t sum = int64_t{1} << (shift - 1);
        for (size_t k = 0; k < m.v.weights[y].size(); ++k) {
          sum += m.v.weights[y][k] * at(m.v.first[y] + static_cast<int64_t>(k));
          if (!deep && (sum < lo32 || sum > hi32)) return false;
        }
        t[x] = FloorDiv(sum, int64_t{1} << shift);
      }
      if (t[x] < -tLimit || t[x] >= tLimit) return false;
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
          // n still carries the 2^f of t, so that is divided out along with S. Runs come from the
          // area filter alone, whose plans have f at 6 or 2, so the shift by f - 1 is valid.
          value = (n + (m.h.src << (f - 1))) / (m.h.src << f);
        } else {
          const int shift = m.h.bits + f;
          int64_t sum = int64_t{1} << (shift - 1);
          for (size_t k = 0; k < m.h.weights[x].size(); ++k) {
            sum += m.h.weights[x][k] * at(m.h.first[x] + static_cast<int64_t>(k));
            if (!deep && (sum < lo32 || sum > hi32)) return false;
          }
          value = FloorDiv(sum, int64_t{1} << shift);
        }
        // Negative kernel weights can push the value past either end, so the clamp has to come
        // before the narrowing cast in Put.
        Put(dst, dstStride, y, int64_t{x} * c + ch,
            std::min<int64_t>(maxValue, std::max<int64_t>(0, value)));
      }
    }
  }
  return true;
}

template <typename View>
double RealValueOf(const View& src, const RealDirection& horizontal, const RealDirection& vertical,
                   int x, int y, int c, double maxValue) {
  double value = 0;
  const std::vector<double>& wv = vertical.shares[y];
  const std::vector<double>& wh = horizontal.shares[x];
  for (size_t a = 0; a < wv.size(); ++a) {
    const int row = vertical.first[y] + static_cast<int>(a);
    double line = 0;
    for (size_t b = 0; b < wh.size(); ++b) {
      const int col = horizontal.first[x] + static_cast<int>(b);
      line += wh[b] * static_cast<double>(SampleAt(src, row, int64_t{col} * src.channels + c));
    }
    // Nothing is rounded or clamped between the two directions, unlike t in ScaleWith.
    value += wv[a] * line;
  }
  return std::min(maxValue, std::max(0.0, value));
}

}  // namespace

int MaxReduction(Filter filter) { return filter == kArea ? 0 : 256; }

Method Plan(Filter filter, int srcWidth, int srcHeight, int dstWidth, int dstHeight,
            int sampleBytes) {
  if (sampleBytes == 2) return DeepPlan(filter, srcWidth, srcHeight, dstWidth, dstHeight);
  Method m;
  if (filter == kArea) {
    m.h = AreaDirection(srcWidth, dstWidth);
    m.v = AreaDirection(srcHeight, dstHeight);
    // Area weights are non-negative and sum to 2^14, so t is at most 255 * 64 = 16320 and no
    // search for units is needed.
    m.fraction = 6;
    return m;
  }
  const int64_t limit = int64_t{1} << 31;
  // A reduction spreads the weight over more taps, so each is smaller and the unit can be finer:
  // 1080 to 270 rows starts at 14 + 2 = 16 bits.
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
    // Tries the finest fraction first and gives up a weight bit only when no f passes. bh is at
    // most 20, so f starts at 2 or more.
    for (int f = std::min(6, 22 - bh); f >= 0; --f) {
      // With 14 vertical bits, a one-sided sum of 20000 and f = 6, the bound is (5100000 >> 8) + 1
      // = 19922. The next test takes the absolute weight sum because t can be negative, so weights
      // of both signs can push the same way.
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
  return ScaleWith(Plan(filter, src.width, src.height, dstWidth, dstHeight), src, dst, dstStride,
                   dstWidth, dstHeight, 255, false);
}

bool Scale16(Filter filter, const PlaneView16& src, uint16_t* dst, ptrdiff_t dstStride,
             int dstWidth, int dstHeight, int bits) {
  // The plan allows for samples up to 65535 whatever bits is, so bits sets the clamp alone: 10
  // gives 1023.
  return ScaleWith(Plan(filter, src.width, src.height, dstWidth, dstHeight, 2), src, dst, dstStride,
                   dstWidth, dstHeight, (int64_t{1} << bits) - 1, true);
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
      // p is then exactly s - 1, so the dropped neighbour's share is 0.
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
          // The formula is 0 / 0 at the centre, where its limit is 1.
          k = u == 0 ? 1 : 3 * sin(kPi * u) * sin(kPi * u / 3) / (kPi * kPi * u * u);
        }
        w.push_back(k);
        total += k;
      }
      // Keeps the shares adding up to 1 where the source edge cuts the window.
      for (double& v : w) v /= total;
    }
    out.first.push_back(first);
    out.shares.push_back(w);
  }
  return out;
}

double RealValue(const PlaneView& src, const RealDirection& horizontal,
                 const RealDirection& vertical, int x, int y, int c) {
  return RealValueOf(src, horizontal, vertical, x, y, c, 255);
}

double RealValue(const PlaneView16& src, const RealDirection& horizontal,
                 const RealDirection& vertical, int x, int y, int c, int bits) {
  return RealValueOf(src, horizontal, vertical, x, y, c, ldexp(1, bits) - 1);
}

}  // namespace resample_reference
