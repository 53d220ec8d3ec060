// The 16-bit vertical pass in signed 16-bit multiplies (pmaddwd), exactly.
//
// A weight w (up to 31 bits) times a sample s (16 bits, unsigned) passes 32 bits, and
// pmaddwd multiplies signed words. So each sample is biased into a signed word,
// s' = s - 2^15 (an exclusive or of its top bit), and each weight split at bit k into
// w = 2^k wh + wl, wl in [-2^(k-1), 2^(k-1)), wh = (w - wl) / 2^k (a word where the bound
// below holds). Then, exactly,
//
//   sum w s + 2^(shift - 1) = 2^k H + L,   H = C_H + sum wh s',   L = C_L + sum wl s'
//
// with the constant C = 2^15 sum w + 2^(shift - 1) split as 2^k C_H + C_L, 0 <= C_L < 2^k.
// The kernels keep H and L in 32-bit lanes and, every `period` pairs of rows, carry L's
// high part into H (H += L >> k, L &= 2^k - 1, which keeps 2^k H + L). Bounds, with
// |s'| <= 2^15, |wl| <= 2^(k-1):
//   - L between carries: below 2^k + period * 2 * 2^(k-1) * 2^15 = 2^k + period * 2^(k+15),
//     2^30 + 2^k for (k, period) = (12, 8) or (13, 4): inside 32 bits for any window;
//   - H: 2^k H + L is the exact partial sum C + sum over the rows so far of w s', so
//     |H| <= (|C| + 2^15 sum |w| + 2^k) / 2^k + 2^15 sum |wh| within a block of pairs,
//     which SplitDeepWeights checks below 2^31 for each destination row's weights;
// pmaddwd's pair sums are at most 2 * 2^(k-1) * 2^15 for the low words and
// 2 * (2^15 - 1) * 2^15 < 2^31 for the high ones (the split keeps |wh| < 2^15).
// After the last carry, t = H >> (shift - k): floor(floor(x / 2^k) / 2^(shift - k)) is
// floor(x / 2^shift), the plain kernels' value. Windows of more than kDeepSplitMaxPairs
// pairs, or whose weights fail the bound, take a 64-bit way instead.
#pragma once

#include <stdint.h>

namespace kaldrix {

// Windows up to this many pairs of rows are split; longer ones take the 64-bit way.
const uint32_t kDeepSplitMaxPairs = 64;

struct DeepSplit {
  // Per pair of rows p: the weights of rows 2p and 2p + 1 as a word pair, low then high
  // parts.
  int32_t low[kDeepSplitMaxPairs];
  int32_t high[kDeepSplitMaxPairs];
  int32_t bits;        // k
  uint32_t period;     // pairs of rows between carries
  int32_t highStart;   // C_H, where H starts
  int32_t lowStart;    // C_L, where L starts
  int32_t finalShift;  // shift - k
};

// Splits one destination row's window of 2 * pairs weights for a vertical shift `shift`;
// false when no split keeps every sum inside 32 bits.
bool SplitDeepWeights(const int32_t* w, uint32_t pairs, int32_t shift, DeepSplit* split);

}  // namespace kaldrix
