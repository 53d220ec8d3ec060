#include "resample/deep_split.h"

namespace kaldrix {

namespace {

inline int64_t Magnitude(int64_t v) { return v < 0 ? -v : v; }

bool SplitAt(const int32_t* w, uint32_t pairs, int32_t shift, int32_t k, uint32_t period,
             DeepSplit* split) {
  if (shift < k) return false;
  const int64_t half = int64_t{1} << (k - 1), mask = (int64_t{1} << k) - 1;
  int64_t sum = 0, absolute = 0, absoluteHigh = 0;
  for (uint32_t p = 0; p < pairs; ++p) {
    uint32_t words[2][2];
    for (uint32_t q = 0; q < 2; ++q) {
      const int64_t weight = w[2 * p + q];
      const int64_t low = ((weight + half) & mask) - half;
      const int64_t high = (weight - low) >> k;
      if (high > 32767 || high < -32767) return false;
      sum += weight;
      absolute += Magnitude(weight);
      absoluteHigh += Magnitude(high);
      words[0][q] = static_cast<uint16_t>(low);
      words[1][q] = static_cast<uint16_t>(high);
    }
    split->low[p] = static_cast<int32_t>(words[0][0] | words[0][1] << 16);
    split->high[p] = static_cast<int32_t>(words[1][0] | words[1][1] << 16);
  }
  const int64_t constant = sum * 32768 + (int64_t{1} << (shift - 1));  // sum may be negative
  const int64_t highStart = constant >> k;
  // |H| at any point, as in the header: the exact partial sums' part above bit k, plus a
  // block's high products, plus what a carry may add.
  // (A shift, not a division: IA-32 has no 64-bit divide but libgcc's.)
  const int64_t most = ((Magnitude(constant) + (absolute << 15) + (int64_t{1} << k)) >> k) +
                       (absoluteHigh << 15) + 2;
  if (most >= (int64_t{1} << 31)) return false;
  split->bits = k;
  split->period = period;
  split->highStart = static_cast<int32_t>(highStart);
  split->lowStart = static_cast<int32_t>(constant - highStart * (int64_t{1} << k));
  split->finalShift = shift - k;
  return true;
}

}  // namespace

bool SplitDeepWeights(const int32_t* w, uint32_t pairs, int32_t shift, DeepSplit* split) {
  if (pairs > kDeepSplitMaxPairs) return false;
  // Longer carry periods first; a larger k then takes longer windows.
  return SplitAt(w, pairs, shift, 12, 8, split) || SplitAt(w, pairs, shift, 13, 4, split);
}

bool NarrowDeepWeights(const int32_t* w, uint32_t pairs, int32_t shift, DeepNarrow* narrow) {
  if (pairs > kDeepSplitMaxPairs) return false;
  uint32_t any = 0;
  for (uint32_t k = 0; k < 2 * pairs; ++k) any |= static_cast<uint32_t>(w[k]);
  int32_t z = 0;
  while (z + 1 < shift && ((any >> z) & 1) == 0) ++z;
  if (z == 0) return false;
  int64_t sum = 0, absolute = 0;
  for (uint32_t p = 0; p < pairs; ++p) {
    const int32_t q0 = w[2 * p] >> z, q1 = w[2 * p + 1] >> z;
    if (q0 > 32767 || q0 < -32767 || q1 > 32767 || q1 < -32767) return false;
    sum += q0 + q1;
    absolute += Magnitude(q0) + Magnitude(q1);
    narrow->words[p] = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(q0)) |
                                            static_cast<uint32_t>(static_cast<uint16_t>(q1)) << 16);
  }
  const int64_t half = int64_t{1} << (shift - 1 - z);
  if ((absolute << 16) + half >= (int64_t{1} << 31)) return false;
  narrow->start = static_cast<int32_t>(sum * 32768 + half);  // sum may be negative
  narrow->shift = shift - z;
  return true;
}

}  // namespace kaldrix
