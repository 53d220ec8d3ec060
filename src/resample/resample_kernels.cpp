// The plain passes: the MMX level's (the 32-bit library is built without SSE), and the
// documented arithmetic written out.
#include "resample/resample_kernels.h"

#include <stddef.h>

#include "resample/wide_divide.h"

namespace kaldrix {

void ResampleVerticalPlain(const uint8_t* const* rows, const int16_t* w, uint32_t pairs, uint32_t n,
                           int32_t shift, int16_t* out) {
  ResampleVerticalPlainFrom(rows, w, pairs, 0, n, shift, out);
}

void ResampleVerticalPlainFrom(const uint8_t* const* rows, const int16_t* w, uint32_t pairs,
                               uint32_t from, uint32_t n, int32_t shift, int16_t* out) {
  const int32_t half = 1 << (shift - 1);
  const uint32_t taps = 2 * pairs;
  for (uint32_t x = from; x < n; ++x) {
    int32_t sum = half;
    for (uint32_t k = 0; k < taps; ++k) sum += int32_t{w[k]} * rows[k][x];
    out[x] = static_cast<int16_t>(sum >> shift);
  }
}

void ResampleHorizontalPlainFrom(const ResamplePlan* plan, const int16_t* t, uint32_t from,
                                 uint8_t* dst) {
  const TapDirection& h = plan->h;
  const int32_t* first = TapFirst(plan, h);
  const int16_t* weights = TapWeights(plan, h);
  const uint32_t channels = static_cast<uint32_t>(plan->channels);
  const int32_t shift = plan->horizontalShift;
  const int32_t half = 1 << (shift - 1);
  for (uint32_t j = from; j < static_cast<uint32_t>(plan->dstWidth); ++j) {
    const int16_t* w = weights + static_cast<size_t>(j) * h.stride;
    const int16_t* at = t + static_cast<size_t>(first[j]) * channels;
    for (uint32_t c = 0; c < channels; ++c) {
      int32_t sum = half;
      for (uint32_t k = 0; k < h.taps; ++k) sum += int32_t{w[k]} * at[k * channels + c];
      sum >>= shift;
      dst[j * channels + c] = static_cast<uint8_t>(sum < 0 ? 0 : sum > 255 ? 255 : sum);
    }
  }
}

void ResampleHorizontalPlain(const ResamplePlan* plan, const int16_t* t, uint8_t* dst) {
  ResampleHorizontalPlainFrom(plan, t, 0, dst);
}

void ResampleVerticalRun(const ResamplePlan* plan, const uint8_t* src, ptrdiff_t srcStride,
                         int32_t j, uint64_t* sums, int16_t* out) {
  const TapDirection& v = plan->v;
  const int32_t first = TapFirst(plan, v)[j];
  const int32_t* ends = RunEnds(plan, v) + 3 * j;
  const uint32_t n = plan->rowLength;
  for (uint32_t x = 0; x < n; ++x) sums[x] = 0;
  for (int32_t r = first + 1; r < ends[0]; ++r) {
    const uint8_t* row = src + r * srcStride;
    for (uint32_t x = 0; x < n; ++x) sums[x] += row[x];
  }
  // N = a s_first + D sum + b s_last, below 255 S < 2^36; t = N 2^f / S rounded half up.
  const uint8_t* top = src + first * srcStride;
  const uint8_t* bottom = src + ends[0] * srcStride;
  const uint64_t a = static_cast<uint32_t>(ends[1]), b = static_cast<uint32_t>(ends[2]);
  const uint64_t d = static_cast<uint32_t>(v.dst), s = static_cast<uint32_t>(v.src);
  const int32_t f = plan->fractionBits;
  for (uint32_t x = 0; x < n; ++x) {
    const uint64_t total = a * top[x] + d * sums[x] + b * bottom[x];
    out[x] =
        static_cast<int16_t>(DivideNarrow((total << (f + 1)) + s, static_cast<uint32_t>(2 * s)));
  }
}

void ResampleHorizontalRun(const ResamplePlan* plan, const int16_t* t, uint8_t* dst) {
  const TapDirection& h = plan->h;
  const int32_t* first = TapFirst(plan, h);
  const int32_t* ends = RunEnds(plan, h);
  const uint32_t channels = static_cast<uint32_t>(plan->channels);
  const uint64_t d = static_cast<uint32_t>(h.dst), s = static_cast<uint32_t>(h.src);
  const int32_t f = plan->fractionBits;
  for (uint32_t j = 0; j < static_cast<uint32_t>(h.dst); ++j) {
    const uint32_t lo = static_cast<uint32_t>(first[j]), hi = static_cast<uint32_t>(ends[3 * j]);
    const uint64_t a = static_cast<uint32_t>(ends[3 * j + 1]);
    const uint64_t b = static_cast<uint32_t>(ends[3 * j + 2]);
    for (uint32_t c = 0; c < channels; ++c) {
      // The area filter's intermediate is never negative (its weights are not).
      uint64_t sum = 0;
      for (uint32_t i = lo + 1; i < hi; ++i) sum += static_cast<uint16_t>(t[i * channels + c]);
      const uint64_t total = a * static_cast<uint16_t>(t[lo * channels + c]) + d * sum +
                             b * static_cast<uint16_t>(t[hi * channels + c]);
      // floor((N + 2^(f - 1) S) / 2^f S), the division in two steps that keep 32-bit
      // divisors.
      const uint64_t value = DivideNarrow((total + (s << (f - 1))) >> f, static_cast<uint32_t>(s));
      dst[j * channels + c] = static_cast<uint8_t>(value > 255 ? 255 : value);
    }
  }
}

}  // namespace kaldrix
