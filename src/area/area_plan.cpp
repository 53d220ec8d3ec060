#include "area/area_plan.h"

namespace kaldrix {

namespace {

const uint64_t kAlign = 32;

inline uint64_t Aligned(uint64_t bytes) { return (bytes + kAlign - 1) & ~(kAlign - 1); }

inline bool Reduced(int32_t src, int32_t dst) { return int64_t{src} > 2 * int64_t{dst}; }

// n / d for n < 2^63 and 0 < d < 2^32, with the remainder. On IA-32 the compiler would call
// libgcc's 64-bit division, which the module does not link: two 32-bit divides instead,
// the second's quotient below 2^32 because its high half (the first's remainder) is below d.
inline int64_t Divide(int64_t n, int64_t d, int64_t* remainder = nullptr) {
#if defined(__i386__)
  const uint32_t divisor = static_cast<uint32_t>(d);
  const uint64_t value = static_cast<uint64_t>(n);
  const uint32_t high = static_cast<uint32_t>(value >> 32);
  uint32_t low = static_cast<uint32_t>(value), rest = high % divisor;
  __asm__("divl %2" : "+a"(low), "+d"(rest) : "rm"(divisor) : "cc");
  if (remainder) *remainder = rest;
  return static_cast<int64_t>(uint64_t{high / divisor} << 32 | low);
#else
  if (remainder) *remainder = n % d;
  return n / d;
#endif
}

// Where each array starts, from the block's first byte.
struct Offsets {
  uint64_t laneIndex, hWeights, hWindow, firstRow, vWeights, end;
};

Offsets PlanOffsets(uint64_t groups, uint64_t hPairs, uint64_t dstHeight, uint64_t vPairs) {
  Offsets o;
  o.laneIndex = Aligned(sizeof(AreaPlan));
  o.hWeights = o.laneIndex + Aligned(groups * kAreaGroupLanes * 4);
  o.hWindow = o.hWeights + Aligned(groups * hPairs * kAreaGroupLanes * 4);
  o.firstRow = o.hWindow + (hPairs <= kAreaWindowPairs ? groups * kAreaGroupLanes * 16 : 0);
  o.vWeights = o.firstRow + Aligned(dstHeight * 4);
  o.end = o.vWeights + Aligned(dstHeight * vPairs * 4);
  return o;
}

inline uint32_t Pairs(uint32_t taps) { return (taps + 1) / 2; }

// log2 k where src = k x dst for k = 1, 2, 4, 8 or 16; else -1. At k = 1 and 2 the blend's
// weights are 2^14 and 2^13 on whole samples (centres aligned fall on a sample or midway
// between two), above it the area weights 2^14 / k on k whole samples.
int32_t BoxShift(int32_t src, int32_t dst) {
  for (int32_t shift = 0; shift <= 4; ++shift) {
    if (int64_t{dst} << shift == src) return shift;
  }
  return -1;
}

inline uint32_t Pack(uint16_t first, uint16_t second) {
  return static_cast<uint32_t>(first) | static_cast<uint32_t>(second) << 16;
}

}  // namespace

uint32_t AreaTaps(int32_t src, int32_t dst) {
  if (!Reduced(src, dst)) return 2;
  // Destination j reaches source samples floor(j S / D) .. floor(((j + 1) S - 1) / D): one
  // more than floor((r + S - 1) / D) with r = j S mod D, which runs over the multiples of
  // g = gcd(S, D) below D, the largest being D - g.
  uint32_t a = static_cast<uint32_t>(src), b = static_cast<uint32_t>(dst);
  while (b != 0) {
    const uint32_t r = a % b;
    a = b;
    b = r;
  }
  const uint32_t s = static_cast<uint32_t>(src), d = static_cast<uint32_t>(dst);
  return 1 + (s - 1 + (d - a)) / d;
}

namespace {

// Where destination j's taps start: the first source sample it reaches.
struct Reach {
  int64_t start;
  int64_t fraction;  // blended directions: the second sample's weight
};

Reach ReachOf(int32_t src, int32_t dst, int32_t j) {
  const int64_t s = src, d = dst;
  if (Reduced(src, dst)) return Reach{Divide(j * s, d), 0};
  // Centres aligned: p = (j + 1/2) S / D - 1/2 = ((2j + 1) S - D) / 2D, clamped to
  // [0, S - 1]; its fraction is rounded half up to units of 2^14.
  const int64_t position = (2 * j + 1) * s - d;
  if (position <= 0) return Reach{0, 0};
  int64_t rest = 0;
  const int64_t start = Divide(position, 2 * d, &rest);
  if (start >= s - 1) return Reach{s - 1, 0};
  return Reach{start, Divide(rest * kAreaUnit + d, 2 * d)};
}

// Reduced directions: source sample i covers [i D, (i + 1) D), destination j covers
// [j S, (j + 1) S). The overlap up to source boundary i, as a share of S in units of
// 2^14, rounded half up; each weight is the difference of two neighbouring roundings, so
// those of j sum to exactly 2^14 and each is within one unit of its real value.
int64_t CoveredUnits(int64_t s, int64_t d, int64_t j, int64_t i) {
  int64_t covered = i * d - j * s;
  if (covered < 0) covered = 0;
  if (covered > s) covered = s;
  return Divide(covered * 2 * kAreaUnit + s, 2 * s);
}

}  // namespace

int32_t AreaWindowFirst(int32_t src, int32_t dst, int32_t j, uint32_t taps) {
  int64_t first = ReachOf(src, dst, j).start;
  if (first > int64_t{src} - taps) first = int64_t{src} - taps;
  return first < 0 ? 0 : static_cast<int32_t>(first);
}

uint16_t AreaWeight(int32_t src, int32_t dst, int32_t j, int64_t i) {
  if (i < 0 || i >= src) return 0;
  if (Reduced(src, dst)) {
    return static_cast<uint16_t>(CoveredUnits(src, dst, j, i + 1) - CoveredUnits(src, dst, j, i));
  }
  const Reach r = ReachOf(src, dst, j);
  if (i == r.start) return static_cast<uint16_t>(kAreaUnit - r.fraction);
  if (i == r.start + 1) return static_cast<uint16_t>(r.fraction);
  return 0;
}

AreaPlanArrays AreaArrays(AreaPlan* plan) {
  const Offsets o = PlanOffsets(plan->groups, plan->hPairs, plan->dstHeight, plan->vPairs);
  uint8_t* base = reinterpret_cast<uint8_t*>(plan);
  AreaPlanArrays a;
  a.laneIndex = reinterpret_cast<int32_t*>(base + o.laneIndex);
  a.hWeights = reinterpret_cast<uint32_t*>(base + o.hWeights);
  a.hWindow =
      plan->hPairs <= kAreaWindowPairs ? reinterpret_cast<uint16_t*>(base + o.hWindow) : nullptr;
  a.firstRow = reinterpret_cast<int32_t*>(base + o.firstRow);
  a.vWeights = reinterpret_cast<uint32_t*>(base + o.vWeights);
  return a;
}

uint64_t AreaPlanBytes(int32_t srcWidth, int32_t srcHeight, int32_t dstWidth, int32_t dstHeight,
                       int32_t channels) {
  const uint64_t lanes = uint64_t{static_cast<uint32_t>(dstWidth)} * channels;
  const uint64_t groups = (lanes + kAreaGroupLanes - 1) / kAreaGroupLanes;
  return PlanOffsets(groups, Pairs(AreaTaps(srcWidth, dstWidth)), static_cast<uint32_t>(dstHeight),
                     Pairs(AreaTaps(srcHeight, dstHeight)))
      .end;
}

uint64_t AreaScratchBytes(int32_t srcWidth, int32_t srcHeight, int32_t dstHeight,
                          int32_t channels) {
  // The intermediate by channel (each channel's row and its zero word), the interleaved
  // row the vertical pass writes when there are several channels, and the row pointers.
  const uint64_t width = static_cast<uint32_t>(srcWidth);
  const uint64_t planar =
      Aligned((uint64_t{static_cast<uint32_t>(channels)} * (width + 1) + kAreaWindowSlack) * 2);
  const uint64_t interleaved = channels > 1 ? Aligned(width * channels * 2) : 0;
  const uint64_t rows =
      Aligned(2 * uint64_t{Pairs(AreaTaps(srcHeight, dstHeight))} * sizeof(const uint8_t*));
  return planar + interleaved + rows + kAlign;
}

void BuildAreaPlan(int32_t srcWidth, int32_t srcHeight, int32_t dstWidth, int32_t dstHeight,
                   int32_t channels, AreaPlan* plan) {
  plan->srcWidth = srcWidth;
  plan->srcHeight = srcHeight;
  plan->dstWidth = dstWidth;
  plan->dstHeight = dstHeight;
  plan->channels = channels;
  plan->rowLength = static_cast<uint32_t>(srcWidth) * static_cast<uint32_t>(channels);
  plan->lanes = static_cast<uint32_t>(dstWidth) * static_cast<uint32_t>(channels);
  plan->groups = (plan->lanes + kAreaGroupLanes - 1) / kAreaGroupLanes;
  plan->hPairs = Pairs(AreaTaps(srcWidth, dstWidth));
  plan->vPairs = Pairs(AreaTaps(srcHeight, dstHeight));
  plan->channelStride = static_cast<uint32_t>(srcWidth) + 1;
  plan->boxShiftX = plan->boxShiftY = -1;
  const int32_t shiftX = BoxShift(srcWidth, dstWidth), shiftY = BoxShift(srcHeight, dstHeight);
  if (channels == 1 && shiftX >= 0 && shiftY >= 0 && shiftX + shiftY > 0) {
    plan->boxShiftX = shiftX;
    plan->boxShiftY = shiftY;
  }
  const AreaPlanArrays a = AreaArrays(plan);

  for (uint32_t g = 0; g < plan->groups; ++g) {
    for (uint32_t l = 0; l < kAreaGroupLanes; ++l) {
      a.laneIndex[g * kAreaGroupLanes + l] = 0;
      for (uint32_t p = 0; p < plan->hPairs; ++p)
        a.hWeights[(g * plan->hPairs + p) * kAreaGroupLanes + l] = 0;
      if (a.hWindow) {
        for (uint32_t k = 0; k < 8; ++k) a.hWindow[(g * kAreaGroupLanes + l) * 8 + k] = 0;
      }
    }
  }
  const uint32_t hTaps = 2 * plan->hPairs, vTaps = 2 * plan->vPairs;
  for (int32_t j = 0; j < dstWidth; ++j) {
    const int32_t first = AreaWindowFirst(srcWidth, dstWidth, j, hTaps);
    for (uint32_t p = 0; p < plan->hPairs; ++p) {
      const uint32_t pair = Pack(AreaWeight(srcWidth, dstWidth, j, int64_t{first} + 2 * p),
                                 AreaWeight(srcWidth, dstWidth, j, int64_t{first} + 2 * p + 1));
      for (int32_t c = 0; c < channels; ++c) {
        const uint32_t lane = static_cast<uint32_t>(j) * channels + c;
        const uint32_t g = lane / kAreaGroupLanes, l = lane % kAreaGroupLanes;
        a.laneIndex[lane] = static_cast<int32_t>(c * plan->channelStride) + first;
        a.hWeights[(g * plan->hPairs + p) * kAreaGroupLanes + l] = pair;
        if (a.hWindow) {
          a.hWindow[lane * 8 + 2 * p] = static_cast<uint16_t>(pair);
          a.hWindow[lane * 8 + 2 * p + 1] = static_cast<uint16_t>(pair >> 16);
        }
      }
    }
  }
  for (int32_t j = 0; j < dstHeight; ++j) {
    const int32_t first = AreaWindowFirst(srcHeight, dstHeight, j, vTaps);
    a.firstRow[j] = first;
    for (uint32_t p = 0; p < plan->vPairs; ++p) {
      a.vWeights[static_cast<uint64_t>(j) * plan->vPairs + p] =
          Pack(AreaWeight(srcHeight, dstHeight, j, int64_t{first} + 2 * p),
               AreaWeight(srcHeight, dstHeight, j, int64_t{first} + 2 * p + 1));
    }
  }
}

}  // namespace kaldrix
