#include "resample/resample_plan.h"

#include <stdint.h>

#include "platform/platform.h"
#include "resample/kernel_shapes.h"
#include "resample/wide_divide.h"

namespace kaldrix {

namespace {

const uint64_t kAlign = 32;
inline uint64_t Aligned(uint64_t bytes) { return (bytes + kAlign - 1) & ~(kAlign - 1); }

// The area filter's arithmetic, fixed: weights in units of 2^14, 6 fraction bits between
// the passes.
const int32_t kAreaUnitBits = 14;
const int32_t kAreaFractionBits = 6;
// The kernels' largest units: the vertical sum of 255 times 2 x 2^22 stays below 2^31,
// and the horizontal unit leaves the intermediate at least 2 fraction bits (docs).
const int32_t kMaxVerticalBits = 22;
const int32_t kMaxHorizontalBits = 20;
const int32_t kMaxFractionBits = 6;
const int64_t kSumLimit = int64_t{1} << 31;  // every 32-bit sum stays below

int32_t SupportOf(int32_t filter) { return filter == kResampleLanczos ? 3 : 2; }

int64_t Shape(int32_t filter, uint64_t u) {
  return filter == kResampleLanczos ? LanczosShape(u) : CubicShape(u);
}

inline bool Reduced(int32_t src, int32_t dst) { return int64_t{src} > 2 * int64_t{dst}; }

// The most source samples any area interval touches: floor(jS / D) .. floor(((j + 1)S - 1)
// / D) is one more than floor((r + S - 1) / D) with r = jS mod D, which runs over the
// multiples of g = gcd(S, D) below D, the largest being D - g.
uint32_t AreaReach(int32_t src, int32_t dst) {
  uint32_t a = static_cast<uint32_t>(src), b = static_cast<uint32_t>(dst);
  while (b != 0) {
    const uint32_t r = a % b;
    a = b;
    b = r;
  }
  const uint32_t s = static_cast<uint32_t>(src), d = static_cast<uint32_t>(dst);
  return 1 + (s - 1 + (d - a)) / d;
}

// Taps of a kernel direction: |(2i + 1) D - (2j + 1) S| < support M with M = 2 max(S, D)
// is an open interval of length support M / D in i, which holds at most
// ceil(support M / D) integers, and never more than the S samples there are.
uint32_t KernelTaps(int32_t filter, int32_t src, int32_t dst) {
  const int64_t m = 2 * (src > dst ? int64_t{src} : int64_t{dst});
  const uint64_t span = static_cast<uint64_t>(SupportOf(filter) * m);
  const uint64_t taps =
      DivideNarrow(span + static_cast<uint64_t>(dst) - 1, static_cast<uint32_t>(dst));
  return taps < static_cast<uint64_t>(src) ? static_cast<uint32_t>(taps)
                                           : static_cast<uint32_t>(src);
}

// The kind and window of one direction.
struct Window {
  int32_t kind;
  uint32_t taps;
};

Window DirectionShape(int32_t filter, int32_t src, int32_t dst) {
  if (filter != kResampleArea) return Window{kTapWeighted, KernelTaps(filter, src, dst)};
  if (!Reduced(src, dst)) return Window{kTapWeighted, src < 2 ? 1u : 2u};
  const uint32_t reach = AreaReach(src, dst);
  if (reach > kAreaMaxWeightedTaps) return Window{kTapRun, 0};
  return Window{kTapWeighted, reach};
}

// Weights are int16 at 8 bits, int32 at 16.
uint64_t DirectionBytes(const Window& shape, int32_t dst, int32_t sampleBytes) {
  const uint64_t d = static_cast<uint32_t>(dst);
  const uint64_t first = Aligned(d * 4);
  if (shape.kind == kTapRun) return first + Aligned(d * 12);
  const uint64_t stride = (shape.taps + 7) & ~7u;
  return first + Aligned(d * stride * 2 * static_cast<uint32_t>(sampleBytes));
}

int32_t BoxShift(int32_t src, int32_t dst) {
  for (int32_t shift = 0; shift <= 4; ++shift) {
    if (int64_t{dst} << shift == src) return shift;
  }
  return -1;
}

// floor((2^(bits + 1) c + k) / 2k) for k > 0, exactly. The product passes 64 bits at
// 16-bit units (a kernel's running sums reach 2^41 in units of 2^-30), so there the
// quotient is taken as floor(c / k) 2^bits and the remainder's share by long division, a
// few bits a step: floor(c 2^bits / k + 1/2), the same integer.
int64_t RoundedShare(int64_t c, int64_t k, int32_t bits) {
  const int64_t magnitude = c < 0 ? -c : c;
  if (magnitude < (int64_t{1} << (61 - bits))) {
    return FloorDivide(c * (int64_t{2} << bits) + k, static_cast<uint64_t>(2 * k));
  }
  const int64_t whole = FloorDivide(c, static_cast<uint64_t>(k));
  uint64_t rest = static_cast<uint64_t>(c - whole * k);  // 0 <= rest < k
  int32_t width = 0;
  while (width < 63 && (uint64_t{1} << width) <= static_cast<uint64_t>(k)) ++width;
  uint64_t share = 0;
  for (int32_t left = bits; left > 0;) {
    const int32_t step = left < 62 - width ? left : 62 - width;  // rest 2^step < 2^62
    const uint64_t n = rest << step;
    const uint64_t q = DivideWide(n, static_cast<uint64_t>(k));
    rest = n - q * static_cast<uint64_t>(k);
    share = (share << step) + q;
    left -= step;
  }
  return whole * (int64_t{1} << bits) + static_cast<int64_t>(share) +
         (2 * rest >= static_cast<uint64_t>(k) ? 1 : 0);
}

// Quantises one destination sample's real weights k_lo .. k_hi (any positive scale, their
// sum K > 0) to units of 2^bits: the running sums are rounded half up,
// W(m) = floor((2^(bits + 1) C_m + K) / 2K), and each weight is the difference of two, so
// they add up to exactly 2^bits and every running sum is within half a unit of its real
// value. Returns false when a weight does not fit the weight type (int16 at 8 bits, int32
// at 16).
struct Sums {
  int64_t positive, negative, absolute;
};

template <typename Out, typename Weight>
bool Quantise(Weight weight, int64_t lo, int64_t hi, int64_t total, int32_t bits, Out* out,
              Sums* sums) {
  const int64_t most = sizeof(Out) == 2 ? 32767 : 2147483647;
  int64_t running = 0, before = 0;
  Sums s = {0, 0, 0};
  for (int64_t i = lo; i <= hi; ++i) {
    running += weight(i);
    const int64_t rounded = RoundedShare(running, total, bits);
    const int64_t w = rounded - before;
    before = rounded;
    if (w > most || w < -most - 1) return false;
    out[i - lo] = static_cast<Out>(w);
    if (w > 0) s.positive += w;
    if (w < 0) s.negative -= w;
    s.absolute += w < 0 ? -w : w;
  }
  if (s.positive > sums->positive) sums->positive = s.positive;
  if (s.negative > sums->negative) sums->negative = s.negative;
  if (s.absolute > sums->absolute) sums->absolute = s.absolute;
  return true;
}

// The taps of kernel destination j: every i with |(2i + 1) D - (2j + 1) S| < support M,
// inside [0, S).
void KernelReach(int32_t filter, int64_t s, int64_t d, int64_t j, int64_t* lo, int64_t* hi) {
  const int64_t m = 2 * (s > d ? s : d);
  const int64_t span = SupportOf(filter) * m, q = (2 * j + 1) * s;
  *lo = FloorDivide(q - span - d, static_cast<uint64_t>(2 * d)) + 1;
  *hi = FloorDivide(q + span - d - 1, static_cast<uint64_t>(2 * d));
  if (*lo < 0) *lo = 0;
  if (*hi > s - 1) *hi = s - 1;
}

// The first source sample of destination j's window of `taps`: its first tap, moved back
// so that the window ends inside the source.
int64_t WindowFirst(int32_t filter, int64_t s, int64_t d, int64_t j, int64_t taps) {
  int64_t lo;
  if (filter != kResampleArea) {
    int64_t hi;
    KernelReach(filter, s, d, j, &lo, &hi);
  } else if (s > 2 * d) {
    lo = static_cast<int64_t>(DivideNarrow(static_cast<uint64_t>(j * s), static_cast<uint32_t>(d)));
  } else {
    const int64_t position = (2 * j + 1) * s - d;
    lo = position > 0 ? static_cast<int64_t>(DivideNarrow(static_cast<uint64_t>(position),
                                                          static_cast<uint32_t>(2 * d)))
                      : 0;
    if (lo > s - 1) lo = s - 1;
  }
  if (lo > s - taps) lo = s - taps;
  return lo < 0 ? 0 : lo;
}

// Whether a weighted horizontal direction's lanes fit octets: for every four neighbouring
// destination bytes, each lane's pair (tap 2p and 2p + 1, C words apart) within the eight
// (8) or sixteen (16) words from the lowest lane's, and every pair's loads inside the
// intermediate's slack; 0 where they do not.
uint32_t OctetWords(int32_t filter, int32_t src, int32_t dst, int32_t channels, uint32_t taps) {
  const int64_t c = channels;
  if ((int64_t{taps} + 1) * c + 16 > kIntermediateSlack) return 0;
  int64_t widest = 0;
  // Lanes stay below 2^30 (D < 2^28, C <= 4): 32-bit divisions.
  const uint32_t lanes = static_cast<uint32_t>(dst) * static_cast<uint32_t>(channels);
  const uint32_t cu = static_cast<uint32_t>(channels);
  for (uint32_t l0 = 0; l0 < lanes; l0 += 4) {
    int64_t lo = INT64_MAX, hi = 0;
    for (uint32_t l = l0; l < l0 + 4 && l < lanes; ++l) {
      const int64_t word = WindowFirst(filter, src, dst, l / cu, taps) * c + l % cu;
      lo = word < lo ? word : lo;
      hi = word > hi ? word : hi;
    }
    if (hi - lo + c > 15) return 0;
    if (hi - lo + c > widest) widest = hi - lo + c;
  }
  return widest > 7 ? 16 : 8;
}

uint64_t OctetBytes(uint32_t taps, int32_t dst, int32_t channels) {
  const uint64_t octets = (uint64_t{static_cast<uint32_t>(dst)} * channels + 7) / 8;
  return Aligned(octets * sizeof(LaneOctet)) + Aligned(octets * ((taps + 1) / 2) * 32);
}

// One weighted direction's arrays at the given unit, of int16_t or int32_t weights; false
// when a weight does not fit.
template <typename Out>
bool BuildWeighted(int32_t filter, TapDirection* dir, uint8_t* base) {
  const int64_t s = dir->src, d = dir->dst;
  int32_t* first = reinterpret_cast<int32_t*>(base + dir->firstOffset);
  Out* weights = reinterpret_cast<Out*>(base + dir->weightOffset);
  const int32_t bits = dir->unitBits;
  const int64_t taps = dir->taps;
  Sums sums = {0, 0, 0};
  for (int64_t j = 0; j < d; ++j) {
    Out* w = weights + j * dir->stride;
    for (uint32_t k = 0; k < dir->stride; ++k) w[k] = 0;
    int64_t lo, hi;
    bool fits = true;
    if (filter != kResampleArea) {
      KernelReach(filter, s, d, j, &lo, &hi);
      const int64_t m = 2 * (s > d ? s : d);
      auto weight = [&](int64_t i) {
        const int64_t n = (2 * i + 1) * d - (2 * j + 1) * s;
        const uint64_t u = DivideNarrow(static_cast<uint64_t>(n < 0 ? -n : n) << kShapeBits,
                                        static_cast<uint32_t>(m));
        return Shape(filter, u);
      };
      int64_t total = 0;
      for (int64_t i = lo; i <= hi; ++i) total += weight(i);
      const int64_t window = WindowFirst(filter, s, d, j, taps);
      first[j] = static_cast<int32_t>(window);
      fits = Quantise(weight, lo, hi, total, bits, w + (lo - window), &sums);
    } else if (Reduced(dir->src, dir->dst)) {
      // The overlap of [jS, (j + 1)S) with source sample i, [iD, (i + 1)D): K = S.
      lo = DivideNarrow(static_cast<uint64_t>(j * s), static_cast<uint32_t>(d));
      hi = static_cast<int64_t>(
          DivideNarrow(static_cast<uint64_t>((j + 1) * s - 1), static_cast<uint32_t>(d)));
      auto weight = [&](int64_t i) {
        const int64_t a = i * d > j * s ? i * d : j * s;
        const int64_t b = (i + 1) * d < (j + 1) * s ? (i + 1) * d : (j + 1) * s;
        return b - a;
      };
      const int64_t window = WindowFirst(filter, s, d, j, taps);
      first[j] = static_cast<int32_t>(window);
      fits = Quantise(weight, lo, hi, s, bits, w + (lo - window), &sums);
    } else {
      // Blended, centres aligned: p = ((2j + 1)S - D) / 2D, clamped to [0, S - 1], its
      // fraction rounded half up to units of 2^14.
      const int64_t position = (2 * j + 1) * s - d;
      int64_t start = 0, fraction = 0;
      if (position > 0) {
        uint64_t rest = 0;
        start = static_cast<int64_t>(
            DivideNarrow(static_cast<uint64_t>(position), static_cast<uint32_t>(2 * d), &rest));
        fraction = static_cast<int64_t>(
            DivideNarrow((rest << bits) + static_cast<uint64_t>(d), static_cast<uint32_t>(2 * d)));
      }
      if (start >= s - 1) {
        start = s - 1;
        fraction = 0;
      }
      const int64_t window = WindowFirst(filter, s, d, j, taps);
      first[j] = static_cast<int32_t>(window);
      w[start - window] = static_cast<Out>((int64_t{1} << bits) - fraction);
      if (fraction != 0) w[start - window + 1] = static_cast<Out>(fraction);
      const Sums one = {int64_t{1} << bits, 0, int64_t{1} << bits};
      sums.positive = sums.absolute = one.positive;
    }
    if (!fits) return false;
  }
  dir->positive = sums.positive;
  dir->negative = sums.negative;
  dir->absolute = sums.absolute;
  return true;
}

// The octets of a horizontal direction from its windows and weights. Lanes past the row
// repeat the last lane's offset with weight 0.
void BuildOctets(const ResamplePlan* plan, uint8_t* base) {
  const TapDirection& h = plan->h;
  const int32_t* first = reinterpret_cast<const int32_t*>(base + h.firstOffset);
  const int16_t* weights = reinterpret_cast<const int16_t*>(base + h.weightOffset);
  LaneOctet* octets = reinterpret_cast<LaneOctet*>(base + h.octetOffset);
  int16_t* laneWeights = reinterpret_cast<int16_t*>(base + h.octetWeightOffset);
  const uint32_t c = static_cast<uint32_t>(plan->channels), pairs = (h.taps + 1) / 2;
  const uint32_t lanes = plan->lanes;
  for (uint32_t o = 0; o < h.octets; ++o) {
    for (uint32_t half = 0; half < 2; ++half) {
      const uint32_t l0 = 8 * o + 4 * half;
      // The lowest word of the half's lanes (lanes past the row repeat the last one).
      int32_t start = INT32_MAX;
      for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t at = l0 + k < lanes ? l0 + k : lanes - 1;
        const int32_t word = first[at / c] * static_cast<int32_t>(c) + static_cast<int32_t>(at % c);
        start = word < start ? word : start;
      }
      octets[o].base[half] = start;
      for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t l = l0 + k;
        const uint32_t at = l < lanes ? l : lanes - 1;
        const uint32_t d = static_cast<uint32_t>(first[at / c] * static_cast<int32_t>(c) +
                                                 static_cast<int32_t>(at % c) - start);
        uint8_t* pick = octets[o].pick + 16 * half + 4 * k;
        uint8_t* high = octets[o].pickHigh + 16 * half + 4 * k;
        const uint32_t bytes[4] = {2 * d, 2 * d + 1, 2 * (d + c), 2 * (d + c) + 1};
        for (int b = 0; b < 4; ++b) {
          pick[b] = static_cast<uint8_t>(bytes[b] < 16 ? bytes[b] : 0x80);
          high[b] = static_cast<uint8_t>(bytes[b] < 16 ? 0x80 : bytes[b] - 16);
        }
        for (uint32_t p = 0; p < pairs; ++p) {
          int16_t* w = laneWeights + ((static_cast<size_t>(o) * pairs + p) * 8 + 4 * half + k) * 2;
          const int16_t* from = weights + static_cast<size_t>(at / c) * h.stride + 2 * p;
          w[0] = l < lanes ? from[0] : 0;
          w[1] = l < lanes ? from[1] : 0;
        }
      }
    }
  }
}

// The run of destination samples around the middle of a one-channel direction reduced by
// 2, 3 or 4 whose windows follow the line R j + c and whose weights are the middle one's.
void FindSharedWindows(const ResamplePlan* plan, TapDirection* h, const uint8_t* base) {
  if (plan->channels != 1 || h->kind != kTapWeighted || h->src % h->dst != 0) return;
  const int32_t ratio = h->src / h->dst;
  if (ratio < 2 || ratio > 4) return;
  const int32_t* first = reinterpret_cast<const int32_t*>(base + h->firstOffset);
  const int16_t* weights = reinterpret_cast<const int16_t*>(base + h->weightOffset);
  const int32_t middle = h->dst / 2, start = first[middle] - ratio * middle;
  const int16_t* model = weights + static_cast<size_t>(middle) * h->stride;
  auto alike = [&](int32_t j) {
    if (first[j] != ratio * j + start) return false;
    const int16_t* w = weights + static_cast<size_t>(j) * h->stride;
    for (uint32_t k = 0; k < h->stride; ++k) {
      if (w[k] != model[k]) return false;
    }
    return true;
  };
  int32_t lo = middle, hi = middle + 1;
  while (lo > 0 && alike(lo - 1)) --lo;
  while (hi < h->dst && alike(hi)) ++hi;
  h->sharedFrom = static_cast<uint32_t>(lo);
  h->sharedTo = static_cast<uint32_t>(hi);
}

// An area direction's runs: first and last source samples, and their overlaps.
void BuildRuns(TapDirection* dir, uint8_t* base) {
  const int64_t s = dir->src, d = dir->dst;
  int32_t* first = reinterpret_cast<int32_t*>(base + dir->firstOffset);
  int32_t* ends = reinterpret_cast<int32_t*>(base + dir->weightOffset);
  for (int64_t j = 0; j < d; ++j) {
    const int64_t lo =
        static_cast<int64_t>(DivideNarrow(static_cast<uint64_t>(j * s), static_cast<uint32_t>(d)));
    const int64_t hi = static_cast<int64_t>(
        DivideNarrow(static_cast<uint64_t>((j + 1) * s - 1), static_cast<uint32_t>(d)));
    first[j] = static_cast<int32_t>(lo);
    ends[3 * j] = static_cast<int32_t>(hi);
    ends[3 * j + 1] = static_cast<int32_t>((lo + 1) * d - j * s);
    ends[3 * j + 2] = static_cast<int32_t>((j + 1) * s - hi * d);
  }
  dir->positive = dir->absolute = s;
  dir->negative = 0;
}

// log2 of the reduction's whole part, at most `most`: the unit grows with the reduction so
// that the weights, about 2^bits / ratio each, keep their precision.
int32_t RatioBits(int32_t src, int32_t dst, int32_t most) {
  uint32_t r = static_cast<uint32_t>(src) / static_cast<uint32_t>(dst);
  int32_t e = 0;
  while (r >= 2 && e < most) {
    r >>= 1;
    ++e;
  }
  return e;
}

// |t| at most: (top max(P, N) + half) >> shift, plus one for the floor of a negative sum.
int64_t IntermediateBound(const TapDirection& v, int32_t shift, int64_t top = 255) {
  const int64_t most = v.positive > v.negative ? v.positive : v.negative;
  return ((top * most) >> shift) + 1;
}

// ceil(log2 taps): the bits a running sum's error grows by over the window.
int32_t TapBits(uint32_t taps) {
  int32_t bits = 0;
  while ((uint64_t{1} << bits) < taps) ++bits;
  return bits;
}

// A 16-bit plan's weighted direction at b = min(ceil(log2 T) + lowBits, 30), lowered
// while a weight leaves 32 bits (which no geometry the filters serve comes near).
void BuildDeepWeighted(int32_t filter, TapDirection* dir, uint8_t* base, int32_t lowBits) {
  const int32_t bits = TapBits(dir->taps) + lowBits;
  dir->unitBits = bits < kDeepMaxBits ? bits : kDeepMaxBits;
  while (!BuildWeighted<int32_t>(filter, dir, base)) --dir->unitBits;
}

// The 16-bit plans: every weighted direction at its units, runs as at 8 bits, 2 fraction
// bits unless |t| could reach 2^20 (it cannot: that takes weights adding to 4 in a
// direction), no box plans or octets.
void BuildDeepPlan(int32_t filter, ResamplePlan* plan, uint8_t* base) {
  TapDirection* dirs[2] = {&plan->h, &plan->v};
  const int32_t lowBits[2] = {kDeepHorizontalBits, kDeepVerticalBits};
  for (int k = 0; k < 2; ++k) {
    if (dirs[k]->kind == kTapRun) {
      dirs[k]->unitBits = 0;
      BuildRuns(dirs[k], base);
    } else {
      BuildDeepWeighted(filter, dirs[k], base, lowBits[k]);
    }
  }
  int32_t f = kDeepFractionBits;
  if (plan->v.kind == kTapWeighted) {
    while (f > 0 &&
           IntermediateBound(plan->v, plan->v.unitBits - f, kDeepSampleMax) >= (int64_t{1} << 20)) {
      --f;
    }
  }
  plan->fractionBits = f;
}

}  // namespace

int32_t MaxReduction(int32_t filter) {
  return filter == kResampleCubic || filter == kResampleLanczos ? 256 : 0;
}

bool ReductionServed(int32_t filter, int32_t src, int32_t dst) {
  const int32_t most = MaxReduction(filter);
  return most == 0 || int64_t{src} <= int64_t{most} * dst;
}

namespace {

// Whether the horizontal direction holds octets too.
uint32_t WithOctets(int32_t filter, int32_t srcWidth, int32_t dstWidth, int32_t channels,
                    const Window& window) {
  return window.kind == kTapWeighted ? OctetWords(filter, srcWidth, dstWidth, channels, window.taps)
                                     : 0;
}

}  // namespace

uint64_t ResamplePlanBytes(int32_t filter, int32_t srcWidth, int32_t srcHeight, int32_t dstWidth,
                           int32_t dstHeight, int32_t channels, int32_t sampleBytes) {
  const Window h = DirectionShape(filter, srcWidth, dstWidth);
  const uint64_t octets = sampleBytes == 1 && WithOctets(filter, srcWidth, dstWidth, channels, h)
                              ? OctetBytes(h.taps, dstWidth, channels)
                              : 0;
  return Aligned(sizeof(ResamplePlan)) + DirectionBytes(h, dstWidth, sampleBytes) +
         DirectionBytes(DirectionShape(filter, srcHeight, dstHeight), dstHeight, sampleBytes) +
         octets;
}

uint64_t ResampleScratchBytes(const ResamplePlan* plan) {
  // The intermediate row and its slack, the row pointers of a window (rounded up to pairs),
  // and for vertical runs one 64-bit column sum per source byte.
  const uint64_t row = plan->rowLength;
  const uint64_t intermediate =
      Aligned((row + kIntermediateSlack) * 2 * static_cast<uint32_t>(plan->sampleBytes));
  const uint64_t rows = Aligned((uint64_t{plan->v.taps} + 2) * sizeof(const uint8_t*));
  const uint64_t sums = plan->v.kind == kTapRun ? Aligned(row * 8) : 0;
  return intermediate + rows + sums + kAlign;
}

void BuildResamplePlan(int32_t filter, int32_t srcWidth, int32_t srcHeight, int32_t dstWidth,
                       int32_t dstHeight, int32_t channels, ResamplePlan* plan,
                       int32_t sampleBytes) {
  uint8_t* base = reinterpret_cast<uint8_t*>(plan);
  plan->filter = filter;
  plan->srcWidth = srcWidth;
  plan->srcHeight = srcHeight;
  plan->dstWidth = dstWidth;
  plan->dstHeight = dstHeight;
  plan->channels = channels;
  plan->rowLength = static_cast<uint32_t>(srcWidth) * static_cast<uint32_t>(channels);
  plan->lanes = static_cast<uint32_t>(dstWidth) * static_cast<uint32_t>(channels);
  plan->boxShiftX = plan->boxShiftY = -1;
  plan->sampleBytes = sampleBytes;
  if (filter == kResampleArea && channels == 1 && sampleBytes == 1) {
    const int32_t x = BoxShift(srcWidth, dstWidth), y = BoxShift(srcHeight, dstHeight);
    if (x >= 0 && y >= 0 && x + y > 0) {
      plan->boxShiftX = x;
      plan->boxShiftY = y;
    }
  }
  TapDirection* dirs[2] = {&plan->h, &plan->v};
  const int32_t srcs[2] = {srcWidth, srcHeight}, dsts[2] = {dstWidth, dstHeight};
  uint64_t offset = Aligned(sizeof(ResamplePlan));
  for (int k = 0; k < 2; ++k) {
    TapDirection* dir = dirs[k];
    const Window shape = DirectionShape(filter, srcs[k], dsts[k]);
    *dir = TapDirection{};
    dir->src = srcs[k];
    dir->dst = dsts[k];
    dir->kind = shape.kind;
    dir->taps = shape.taps;
    dir->stride = (shape.taps + 7) & ~7u;
    dir->firstOffset = static_cast<uint32_t>(offset);
    dir->weightOffset =
        static_cast<uint32_t>(offset + Aligned(uint64_t{static_cast<uint32_t>(dsts[k])} * 4));
    offset += DirectionBytes(shape, dsts[k], sampleBytes);
  }
  const Window hShape = DirectionShape(filter, srcWidth, dstWidth);
  plan->h.octetWords =
      sampleBytes == 1 ? WithOctets(filter, srcWidth, dstWidth, channels, hShape) : 0;
  if (plan->h.octetWords != 0) {
    plan->h.octets = (plan->lanes + 7) / 8;
    plan->h.octetOffset = static_cast<uint32_t>(offset);
    plan->h.octetWeightOffset =
        static_cast<uint32_t>(offset + Aligned(uint64_t{plan->h.octets} * sizeof(LaneOctet)));
    offset += OctetBytes(hShape.taps, dstWidth, channels);
  }
  plan->bytes = static_cast<uint32_t>(offset);

  if (sampleBytes == 2) {
    BuildDeepPlan(filter, plan, base);
  } else if (filter == kResampleArea) {
    for (TapDirection* dir : dirs) {
      dir->unitBits = kAreaUnitBits;
      if (dir->kind == kTapRun) {
        BuildRuns(dir, base);
      } else {
        BuildWeighted<int16_t>(filter, dir, base);
      }
    }
    plan->fractionBits = kAreaFractionBits;
  } else {
    // Each direction's unit as large as its bounds allow, then the intermediate's fraction
    // bits as many as the horizontal sums leave room for.
    plan->v.unitBits = 14 + RatioBits(srcHeight, dstHeight, kMaxVerticalBits - 14);
    for (;;) {
      if (BuildWeighted<int16_t>(filter, &plan->v, base)) {
        const int64_t most =
            plan->v.positive > plan->v.negative ? plan->v.positive : plan->v.negative;
        if (255 * most + (int64_t{1} << (plan->v.unitBits - 1)) < kSumLimit) break;
      }
      --plan->v.unitBits;
    }
    plan->h.unitBits = 14 + RatioBits(srcWidth, dstWidth, kMaxHorizontalBits - 14);
    for (;;) {
      if (BuildWeighted<int16_t>(filter, &plan->h, base)) {
        int32_t f = 22 - plan->h.unitBits;
        if (f > kMaxFractionBits) f = kMaxFractionBits;
        for (; f >= 0; --f) {
          const int64_t t = IntermediateBound(plan->v, plan->v.unitBits - f);
          if (t <= 32767 &&
              plan->h.absolute * t + (int64_t{1} << (plan->h.unitBits + f - 1)) < kSumLimit) {
            break;
          }
        }
        if (f >= 0) {
          plan->fractionBits = f;
          break;
        }
      }
      --plan->h.unitBits;
    }
  }
  plan->verticalShift = plan->v.unitBits - plan->fractionBits;
  plan->horizontalShift = plan->h.unitBits + plan->fractionBits;
  if (plan->h.octetOffset != 0) BuildOctets(plan, base);
  if (sampleBytes == 1) FindSharedWindows(plan, &plan->h, base);
}

bool ResamplePlanePrepare(ResamplePlane* plane, int32_t filter, int32_t srcWidth, int32_t srcHeight,
                          int32_t dstWidth, int32_t dstHeight, int32_t channels,
                          int32_t sampleBytes) {
  const ResamplePlan* plan = plane->plan;
  if (plan && plan->filter == filter && plan->srcWidth == srcWidth &&
      plan->srcHeight == srcHeight && plan->dstWidth == dstWidth && plan->dstHeight == dstHeight &&
      plan->channels == channels && plan->sampleBytes == sampleBytes) {
    return true;
  }
  if (!HoldHeapBlock(&plane->plan, &plane->planBytes,
                     ResamplePlanBytes(filter, srcWidth, srcHeight, dstWidth, dstHeight, channels,
                                       sampleBytes))) {
    return false;
  }
  BuildResamplePlan(filter, srcWidth, srcHeight, dstWidth, dstHeight, channels, plane->plan,
                    sampleBytes);
  return true;
}

void ResamplePlaneRelease(ResamplePlane* plane) {
  if (plane->plan) HeapRelease(plane->plan);
  plane->plan = nullptr;
  plane->planBytes = 0;
}

namespace {

inline uint64_t Mix(uint64_t hash, const void* data, uint64_t bytes) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (uint64_t i = 0; i < bytes; ++i) hash = (hash ^ p[i]) * 0x100000001B3ull;
  return hash;
}

uint64_t MixDirection(uint64_t hash, const ResamplePlan* plan, const TapDirection& d) {
  const int32_t fields[] = {d.src,
                            d.dst,
                            d.kind,
                            d.unitBits,
                            static_cast<int32_t>(d.taps),
                            static_cast<int32_t>(d.octetWords)};
  hash = Mix(hash, fields, sizeof fields);
  const int64_t sums[] = {d.positive, d.negative, d.absolute};
  hash = Mix(hash, sums, sizeof sums);
  const uint64_t dst = static_cast<uint32_t>(d.dst);
  hash = Mix(hash, TapFirst(plan, d), dst * 4);
  if (d.octetOffset != 0) {
    hash = Mix(hash, Octets(plan), uint64_t{d.octets} * sizeof(LaneOctet));
    hash = Mix(hash, OctetWeights(plan), uint64_t{d.octets} * ((d.taps + 1) / 2) * 32);
  }
  if (d.kind == kTapRun) return Mix(hash, RunEnds(plan, d), dst * 12);
  return Mix(hash, TapWeights(plan, d),
             dst * d.stride * 2 * static_cast<uint32_t>(plan->sampleBytes));
}

}  // namespace

uint64_t PlanHash(const ResamplePlan* plan) {
  const int32_t fields[] = {plan->filter,       plan->srcWidth,      plan->srcHeight,
                            plan->dstWidth,     plan->dstHeight,     plan->channels,
                            plan->fractionBits, plan->verticalShift, plan->horizontalShift,
                            plan->boxShiftX,    plan->boxShiftY};
  uint64_t hash = Mix(0xCBF29CE484222325ull, fields, sizeof fields);
  // The 8-bit plans' hashes are those of before 16-bit plans existed.
  if (plan->sampleBytes != 1) hash = Mix(hash, &plan->sampleBytes, sizeof plan->sampleBytes);
  hash = MixDirection(hash, plan, plan->h);
  return MixDirection(hash, plan, plan->v);
}

}  // namespace kaldrix
