// The plain passes of the resampling engine, written once for both sample sizes: 8-bit
// samples with int16 weights and intermediate summed in 32 bits, 16-bit samples with int32
// weights and intermediate summed in 64 (resample/resample_plan.h). Each is the documented
// arithmetic itself; the faster levels call them for their last columns.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "resample/resample_plan.h"
#include "resample/wide_divide.h"

namespace kaldrix {

template <typename Value>
struct UnsignedOf;
template <>
struct UnsignedOf<int16_t> {
  typedef uint16_t Type;
};
template <>
struct UnsignedOf<int32_t> {
  typedef uint32_t Type;
};

template <typename Sample, typename Weight, typename Value, typename Sum>
inline void VerticalPassFrom(const Sample* const* rows, const Weight* w, uint32_t pairs,
                             uint32_t from, uint32_t n, int32_t shift, Value* out) {
  const Sum half = Sum{1} << (shift - 1);
  const uint32_t taps = 2 * pairs;
  for (uint32_t x = from; x < n; ++x) {
    Sum sum = half;
    for (uint32_t k = 0; k < taps; ++k) sum += Sum{w[k]} * rows[k][x];
    out[x] = static_cast<Value>(sum >> shift);
  }
}

template <typename Sample, typename Weight, typename Value, typename Sum>
inline void HorizontalPassFrom(const ResamplePlan* plan, const Weight* weights, const Value* t,
                               uint32_t from, Sample* dst, int32_t maxValue) {
  const TapDirection& h = plan->h;
  const int32_t* first = TapFirst(plan, h);
  const uint32_t channels = static_cast<uint32_t>(plan->channels);
  const int32_t shift = plan->horizontalShift;
  const Sum half = Sum{1} << (shift - 1);
  for (uint32_t j = from; j < static_cast<uint32_t>(plan->dstWidth); ++j) {
    const Weight* w = weights + static_cast<size_t>(j) * h.stride;
    const Value* at = t + static_cast<size_t>(first[j]) * channels;
    for (uint32_t c = 0; c < channels; ++c) {
      Sum sum = half;
      for (uint32_t k = 0; k < h.taps; ++k) sum += Sum{w[k]} * at[k * channels + c];
      sum >>= shift;
      dst[j * channels + c] = static_cast<Sample>(sum < 0 ? 0 : sum > maxValue ? maxValue : sum);
    }
  }
}

// An area run down the rows: destination row j's intermediate from the source plane
// (rows srcStride bytes apart); sums holds rowLength 64-bit words of scratch.
template <typename Sample, typename Value>
inline void VerticalRunPass(const ResamplePlan* plan, const Sample* src, ptrdiff_t srcStride,
                            int32_t j, uint64_t* sums, Value* out) {
  const TapDirection& v = plan->v;
  const int32_t first = TapFirst(plan, v)[j];
  const int32_t* ends = RunEnds(plan, v) + 3 * j;
  const uint32_t n = plan->rowLength;
  const uint8_t* base = reinterpret_cast<const uint8_t*>(src);
  auto row = [&](int32_t r) { return reinterpret_cast<const Sample*>(base + r * srcStride); };
  for (uint32_t x = 0; x < n; ++x) sums[x] = 0;
  for (int32_t r = first + 1; r < ends[0]; ++r) {
    const Sample* at = row(r);
    for (uint32_t x = 0; x < n; ++x) sums[x] += at[x];
  }
  // N = a s_first + D sum + b s_last, below 65535 S < 2^44; t = N 2^f / S rounded half up.
  const Sample* top = row(first);
  const Sample* bottom = row(ends[0]);
  const uint64_t a = static_cast<uint32_t>(ends[1]), b = static_cast<uint32_t>(ends[2]);
  const uint64_t d = static_cast<uint32_t>(v.dst), s = static_cast<uint32_t>(v.src);
  const int32_t f = plan->fractionBits;
  for (uint32_t x = 0; x < n; ++x) {
    const uint64_t total = a * top[x] + d * sums[x] + b * bottom[x];
    out[x] = static_cast<Value>(DivideNarrow((total << (f + 1)) + s, static_cast<uint32_t>(2 * s)));
  }
}

// An area run along the row, from the intermediate (never negative: the area filter's
// weights are not).
template <typename Sample, typename Value>
inline void HorizontalRunPass(const ResamplePlan* plan, const Value* t, Sample* dst,
                              int32_t maxValue) {
  typedef typename UnsignedOf<Value>::Type Unsigned;
  const TapDirection& h = plan->h;
  const int32_t* first = TapFirst(plan, h);
  const int32_t* ends = RunEnds(plan, h);
  const uint32_t channels = static_cast<uint32_t>(plan->channels);
  const uint64_t d = static_cast<uint32_t>(h.dst), s = static_cast<uint32_t>(h.src);
  const uint64_t most = static_cast<uint32_t>(maxValue);
  const int32_t f = plan->fractionBits;
  for (uint32_t j = 0; j < static_cast<uint32_t>(h.dst); ++j) {
    const uint32_t lo = static_cast<uint32_t>(first[j]), hi = static_cast<uint32_t>(ends[3 * j]);
    const uint64_t a = static_cast<uint32_t>(ends[3 * j + 1]);
    const uint64_t b = static_cast<uint32_t>(ends[3 * j + 2]);
    for (uint32_t c = 0; c < channels; ++c) {
      uint64_t sum = 0;
      for (uint32_t i = lo + 1; i < hi; ++i) sum += static_cast<Unsigned>(t[i * channels + c]);
      const uint64_t total = a * static_cast<Unsigned>(t[lo * channels + c]) + d * sum +
                             b * static_cast<Unsigned>(t[hi * channels + c]);
      // floor((N + 2^(f - 1) S) / 2^f S), the division in two steps that keep 32-bit
      // divisors.
      const uint64_t value = DivideNarrow((total + (s << (f - 1))) >> f, static_cast<uint32_t>(s));
      dst[j * channels + c] = static_cast<Sample>(value > most ? most : value);
    }
  }
}

}  // namespace kaldrix
