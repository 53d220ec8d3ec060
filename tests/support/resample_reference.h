// The resampling engine written out again, as the oracle of its tests: the documented
// integer method of the area, cubic and Lanczos filters as plain loops with its own tap
// windows, weights, units and bounds (only the fixed-point kernel shapes are the
// library's, and their own test holds them to the real functions), and each filter's
// definition evaluated in double precision. Both sample sizes: 8-bit planes, and 16-bit
// planes of 9 to 16 significant bits, whose method has its own units and 64-bit sums.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace resample_reference {

enum Filter { kArea = 1, kCubic = 2, kLanczos = 3 };

struct PlaneView {
  const uint8_t* data;
  ptrdiff_t stride;
  int width, height, channels;
};

// 16-bit samples, rows stride bytes apart.
struct PlaneView16 {
  const uint16_t* data;
  ptrdiff_t stride;
  int width, height, channels;
};

// One direction of the integer method.
struct Direction {
  bool run = false;
  int bits = 0;  // weights in units of 2^bits
  // Weighted: destination j reads source samples first[j] .. with weights[j] (only the
  // samples its kernel reaches, inside the source).
  std::vector<int64_t> first;
  std::vector<std::vector<int64_t>> weights;
  // Runs: first[j] and last[j] partly (overlaps a and b), those between wholly (D each).
  std::vector<int64_t> last, a, b;
  int64_t src = 0, dst = 0;
  // Kernel directions: the smallest sum of a destination's kernel values (units of 2^-30),
  // for the error bound, and the most the kernel values' shares can differ from the real
  // ones in all (sum over the taps of |share - real share|, at most n e / K (1 + A) with
  // e = 2^-27 each value's error, K the sum and A the sum of magnitudes over it).
  int64_t leastTotal = 0;
  double shareError = 0;
};

struct Method {
  Direction h, v;
  int fraction = 0;  // f
};

// sampleBytes 2: the method of 16-bit samples.
Method Plan(Filter filter, int srcWidth, int srcHeight, int dstWidth, int dstHeight,
            int sampleBytes = 1);

// The integer method: every destination byte, written at dst with dstStride. Fails the
// calling test (through the return value false) when a bound the method relies on does
// not hold: an intermediate outside 16 bits or a sum outside 32.
bool Scale(Filter filter, const PlaneView& src, uint8_t* dst, ptrdiff_t dstStride, int dstWidth,
           int dstHeight);
// The same for 16-bit samples (taken as given, whatever bits says), dstStride in bytes,
// every value clamped to [0, 2^bits - 1]. Fails when |t| reaches 2^20 or a weight leaves
// 32 bits.
bool Scale16(Filter filter, const PlaneView16& src, uint16_t* dst, ptrdiff_t dstStride,
             int dstWidth, int dstHeight, int bits);

// The definition in double precision: each direction's real weights.
struct RealDirection {
  std::vector<int> first;
  std::vector<std::vector<double>> shares;
};
RealDirection RealWeights(Filter filter, int src, int dst);

// The real value of destination sample (x, y), channel c, clamped to [0, 255], not rounded.
double RealValue(const PlaneView& src, const RealDirection& horizontal,
                 const RealDirection& vertical, int x, int y, int c);
// The same of 16-bit samples, clamped to [0, 2^bits - 1].
double RealValue(const PlaneView16& src, const RealDirection& horizontal,
                 const RealDirection& vertical, int x, int y, int c, int bits);

// The most each filter reduces in a direction (0: any).
int MaxReduction(Filter filter);

}  // namespace resample_reference
