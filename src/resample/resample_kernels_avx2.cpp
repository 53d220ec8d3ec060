// The engine's passes with AVX2: the SSE2 level's arithmetic (exact 32-bit pmaddwd sums)
// on 256-bit registers; the horizontal pass takes four taps of a destination sample to a
// register, or two samples where they have one channel or two.
#include <immintrin.h>
#include <string.h>

#include "dispatch/level_targets.h"
#include "resample/resample_kernels.h"

namespace kaldrix {

namespace {

KALDRIX_AVX2 inline __m128i Load(const void* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

KALDRIX_AVX2 inline __m256i Load2(const void* low, const void* high) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(Load(low)), Load(high), 1);
}

KALDRIX_AVX2 inline int32_t PairAt(const int16_t* w) {
  int32_t v;
  memcpy(&v, w, 4);
  return v;
}

// Sixteen columns of rows a and b, widened to words and interleaved (a, b) per column:
// pmaddwd then gives columns 0-3 | 8-11 and 4-7 | 12-15, which packssdw puts back in order.
KALDRIX_AVX2 inline void Columns16(const uint8_t* a, const uint8_t* b, __m256i weights, __m256i* lo,
                                   __m256i* hi) {
  const __m256i wa = _mm256_cvtepu8_epi16(Load(a));
  const __m256i wb = _mm256_cvtepu8_epi16(Load(b));
  *lo = _mm256_add_epi32(*lo, _mm256_madd_epi16(_mm256_unpacklo_epi16(wa, wb), weights));
  *hi = _mm256_add_epi32(*hi, _mm256_madd_epi16(_mm256_unpackhi_epi16(wa, wb), weights));
}

// A window's rows are as many streams as it has taps, more than the hardware prefetcher
// follows at once from about eight on: then each row is asked for this many bytes ahead of
// its loads. A prefetch past the row's end does not fault.
constexpr uint32_t kAhead = 512;
constexpr uint32_t kPrefetchPairs = 4;

// Thirty-two columns of rows a and b with no widening shuffle: interleaving the rows' byte
// pairs puts columns 2k, 2k + 1 of a and of b in one dword, from which a mask leaves the
// words (a, b) of the even column and a shift those of the odd one: two shuffles for four
// pmaddwd where widening each row takes four. Columns32Words puts the columns back in order.
template <bool kPrefetch>
KALDRIX_AVX2 inline void Columns32(const uint8_t* a, const uint8_t* b, __m256i weights,
                                   __m256i sums[4]) {
  const __m256i mask = _mm256_set1_epi16(0x00FF);
  if (kPrefetch) {
    _mm_prefetch(reinterpret_cast<const char*>(a + kAhead), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(b + kAhead), _MM_HINT_T0);
  }
  const __m256i ra = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a));
  const __m256i rb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b));
  // Dword k of lo: columns 2k, 2k + 1 of a, then of b (columns 0-7 | 16-23); hi: 8-15 | 24-31.
  const __m256i lo = _mm256_unpacklo_epi16(ra, rb);
  const __m256i hi = _mm256_unpackhi_epi16(ra, rb);
  sums[0] = _mm256_add_epi32(sums[0], _mm256_madd_epi16(_mm256_and_si256(lo, mask), weights));
  sums[1] = _mm256_add_epi32(sums[1], _mm256_madd_epi16(_mm256_srli_epi16(lo, 8), weights));
  sums[2] = _mm256_add_epi32(sums[2], _mm256_madd_epi16(_mm256_and_si256(hi, mask), weights));
  sums[3] = _mm256_add_epi32(sums[3], _mm256_madd_epi16(_mm256_srli_epi16(hi, 8), weights));
}

// sums[0] holds columns 0 2 4 6 | 16 18 20 22, [1] the odd ones after each, [2] and [3]
// columns 8-15 | 24-31 likewise: narrowed, interleaved and the halves exchanged.
KALDRIX_AVX2 inline void Columns32Words(const __m256i sums[4], __m128i count, int16_t* out) {
  const __m256i even =
      _mm256_packs_epi32(_mm256_sra_epi32(sums[0], count), _mm256_sra_epi32(sums[2], count));
  const __m256i odd =
      _mm256_packs_epi32(_mm256_sra_epi32(sums[1], count), _mm256_sra_epi32(sums[3], count));
  const __m256i low = _mm256_unpacklo_epi16(even, odd);   // 0-7 | 16-23
  const __m256i high = _mm256_unpackhi_epi16(even, odd);  // 8-15 | 24-31
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute2x128_si256(low, high, 0x20));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16),
                      _mm256_permute2x128_si256(low, high, 0x31));
}

KALDRIX_AVX2 inline __m256i Words(__m256i lo, __m256i hi, __m128i count) {
  return _mm256_packs_epi32(_mm256_sra_epi32(lo, count), _mm256_sra_epi32(hi, count));
}

// Four taps of one destination sample of C = 3 or 4 interleaved channels: taps 0, 1 in the
// low half and 2, 3 in the high half, each half's 2C words paired per channel by one
// shuffle, (tap a, tap b), against the pair's weights; the halves summed at the end leave
// the C sums in lanes 0 .. C - 1.
template <uint32_t C>
KALDRIX_AVX2 inline __m256i Quad(const int16_t* taps, const int16_t* w, __m256i pairing,
                                 __m256i spread) {
  const __m256i v = C == 4 ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(taps))
                           : Load2(taps, taps + 2 * C);
  const __m256i weights = _mm256_permutevar8x32_epi32(
      _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(w))), spread);
  return _mm256_madd_epi16(_mm256_shuffle_epi8(v, pairing), weights);
}

// Samples a and b's two halves summed: a's C sums in the low half, b's in the high one.
KALDRIX_AVX2 inline __m256i Fold(__m256i a, __m256i b) {
  return _mm256_add_epi32(_mm256_permute2x128_si256(a, b, 0x20),
                          _mm256_permute2x128_si256(a, b, 0x31));
}

// Four destination samples at a time, their windows walked together so that the four sums
// are independent and the loop's bookkeeping is shared.
template <uint32_t C>
KALDRIX_AVX2 void Channels(const ResamplePlan* plan, const int16_t* t, uint8_t* dst) {
  const TapDirection& h = plan->h;
  const int32_t* first = TapFirst(plan, h);
  const int16_t* weights = TapWeights(plan, h);
  const uint32_t quads = (h.taps + 3) / 4, width = static_cast<uint32_t>(plan->dstWidth);
  const __m256i half = _mm256_set1_epi32(1 << (plan->horizontalShift - 1));
  const __m128i count = _mm_cvtsi32_si128(plan->horizontalShift);
  const size_t stride = h.stride;
  const __m256i spread = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1);
  // Word c of tap a and word c of tap b (C words on) side by side, for each channel c.
  const __m256i pairing =
      C == 4 ? _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1, 8, 9, 2,
                                3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15)
             : _mm256_setr_epi8(0, 1, 6, 7, 2, 3, 8, 9, 4, 5, 10, 11, -1, -1, -1, -1, 0, 1, 6, 7, 2,
                                3, 8, 9, 4, 5, 10, 11, -1, -1, -1, -1);
  // Three channels: the first three bytes of each sample's four.
  const __m128i compact = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  uint32_t j = 0;
  for (; j + 4 <= width; j += 4) {
    const int16_t* at0 = t + static_cast<size_t>(first[j]) * C;
    const int16_t* at1 = t + static_cast<size_t>(first[j + 1]) * C;
    const int16_t* at2 = t + static_cast<size_t>(first[j + 2]) * C;
    const int16_t* at3 = t + static_cast<size_t>(first[j + 3]) * C;
    const int16_t* w0 = weights + j * stride;
    __m256i s0 = _mm256_setzero_si256(), s1 = s0, s2 = s0, s3 = s0;
    for (uint32_t q = 0; q < quads; ++q) {
      const size_t at = 4 * q * C, w = 4 * q;
      s0 = _mm256_add_epi32(s0, Quad<C>(at0 + at, w0 + w, pairing, spread));
      s1 = _mm256_add_epi32(s1, Quad<C>(at1 + at, w0 + stride + w, pairing, spread));
      s2 = _mm256_add_epi32(s2, Quad<C>(at2 + at, w0 + 2 * stride + w, pairing, spread));
      s3 = _mm256_add_epi32(s3, Quad<C>(at3 + at, w0 + 3 * stride + w, pairing, spread));
    }
    const __m256i r01 = _mm256_sra_epi32(_mm256_add_epi32(Fold(s0, s1), half), count);
    const __m256i r23 = _mm256_sra_epi32(_mm256_add_epi32(Fold(s2, s3), half), count);
    // Per half: the bytes of samples 0, 2 (low) and 1, 3 (high), which one unpack orders.
    const __m256i words = _mm256_packs_epi32(r01, r23);
    const __m256i bytes = _mm256_packus_epi16(words, words);
    const __m128i ordered =
        _mm_unpacklo_epi32(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1));
    if (C == 4) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + j * 4), ordered);
    } else {
      const __m128i packed = _mm_shuffle_epi8(ordered, compact);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + j * 3), packed);
      const int32_t last = _mm_cvtsi128_si32(_mm_srli_si128(packed, 8));
      memcpy(dst + j * 3 + 8, &last, 4);
    }
  }
  if (j < width) ResampleHorizontalPlainFrom(plan, t, j, dst);
}

// Two channels: the SSE2 level's pairing, two destination samples to a register.
KALDRIX_AVX2 void TwoChannels(const ResamplePlan* plan, const int16_t* t, uint8_t* dst) {
  const TapDirection& h = plan->h;
  const int32_t* first = TapFirst(plan, h);
  const int16_t* weights = TapWeights(plan, h);
  const uint32_t pairs = (h.taps + 1) / 2, width = static_cast<uint32_t>(plan->dstWidth);
  const __m256i half = _mm256_set1_epi32(1 << (plan->horizontalShift - 1));
  const __m128i count = _mm_cvtsi32_si128(plan->horizontalShift);
  const size_t stride = h.stride;
  uint32_t j = 0;
  for (; j + 4 <= width; j += 4) {
    __m256i r[2];
    for (uint32_t q = 0; q < 2; ++q) {
      const uint32_t a = j + 2 * q;
      const int16_t* atJ = t + static_cast<size_t>(first[a]) * 2;
      const int16_t* atK = t + static_cast<size_t>(first[a + 1]) * 2;
      const int16_t* wJ = weights + a * stride;
      const int16_t* wK = wJ + stride;
      __m256i sum = _mm256_setzero_si256();
      for (uint32_t p = 0; p < pairs; ++p) {
        const __m256i v = Load2(atJ + 4 * p, atK + 4 * p);
        const __m256i paired = _mm256_unpacklo_epi16(v, _mm256_srli_si256(v, 4));
        const __m256i w =
            _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_set1_epi32(PairAt(wJ + 2 * p))),
                                    _mm_set1_epi32(PairAt(wK + 2 * p)), 1);
        sum = _mm256_add_epi32(sum, _mm256_madd_epi16(paired, w));
      }
      r[q] = _mm256_sra_epi32(_mm256_add_epi32(sum, half), count);
    }
    // Per half: words of (j, j + 2) low, (j + 1, j + 3) high; bytes likewise.
    const __m256i words = _mm256_packs_epi32(r[0], r[1]);
    const __m256i bytes = _mm256_packus_epi16(words, words);
    alignas(32) uint8_t lanes[32];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), bytes);
    memcpy(dst + j * 2, lanes, 2);
    memcpy(dst + (j + 1) * 2, lanes + 16, 2);
    memcpy(dst + (j + 2) * 2, lanes + 4, 2);
    memcpy(dst + (j + 3) * 2, lanes + 20, 2);
  }
  if (j < width) ResampleHorizontalPlainFrom(plan, t, j, dst);
}

}  // namespace

namespace {

// The vertical pass's whole blocks of 64 columns, then of 32; returns the columns done.
// Sixty-four columns a pair of rows share the loop's loads of the row pointers and the
// weights, and a prefetch covers each row's 64 bytes once.
template <bool kPrefetch>
KALDRIX_AVX2 uint32_t Vertical32(const uint8_t* const* rows, const int16_t* w, uint32_t pairs,
                                 uint32_t n, __m256i half, __m128i count, int16_t* out) {
  uint32_t x = 0;
  for (; x + 64 <= n; x += 64) {
    __m256i sums[8] = {half, half, half, half, half, half, half, half};
    for (uint32_t p = 0; p < pairs; ++p) {
      const uint8_t* a = rows[2 * p] + x;
      const uint8_t* b = rows[2 * p + 1] + x;
      const __m256i weights = _mm256_set1_epi32(PairAt(w + 2 * p));
      Columns32<kPrefetch>(a, b, weights, sums);
      Columns32<false>(a + 32, b + 32, weights, sums + 4);
    }
    Columns32Words(sums, count, out + x);
    Columns32Words(sums + 4, count, out + x + 32);
  }
  for (; x + 32 <= n; x += 32) {
    __m256i sums[4] = {half, half, half, half};
    for (uint32_t p = 0; p < pairs; ++p) {
      Columns32<kPrefetch>(rows[2 * p] + x, rows[2 * p + 1] + x,
                           _mm256_set1_epi32(PairAt(w + 2 * p)), sums);
    }
    Columns32Words(sums, count, out + x);
  }
  return x;
}

}  // namespace

// The area filter's blends of two rows, (w0 a + w1 b + 2^7) >> 8 with w0 + w1 = 2^14: that
// is 2^6 a + ((w1 (b - a) + 2^7) >> 8) exactly, and the second term is pmulhrsw's
// (x w1 + 2^14) >> 15 of x = 2^7 (b - a), which fits a word: sixteen columns a multiply,
// in words, with no widening to doublewords and no packs.
KALDRIX_AVX2 void BlendRows(const uint8_t* const* rows, const int16_t* weights, uint32_t n,
                            int16_t* out) {
  const uint8_t* a = rows[0];
  const uint8_t* b = rows[1];
  const __m256i w = _mm256_set1_epi16(weights[1]);
  uint32_t x = 0;
  for (; x + 16 <= n; x += 16) {
    const __m256i ra = _mm256_cvtepu8_epi16(Load(a + x));
    const __m256i rb = _mm256_cvtepu8_epi16(Load(b + x));
    const __m256i step = _mm256_mulhrs_epi16(_mm256_slli_epi16(_mm256_sub_epi16(rb, ra), 7), w);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                        _mm256_add_epi16(_mm256_slli_epi16(ra, 6), step));
  }
  if (x < n) ResampleVerticalPlainFrom(rows, weights, 1, x, n, 8, out);
}

KALDRIX_AVX2 void ResampleVerticalAvx2(const uint8_t* const* rows, const int16_t* w, uint32_t pairs,
                                       uint32_t n, int32_t shift, int16_t* out) {
  if (IsAreaBlend(w, pairs, shift)) return BlendRows(rows, w, n, out);
  const __m256i half = _mm256_set1_epi32(1 << (shift - 1));
  const __m128i count = _mm_cvtsi32_si128(shift);
  uint32_t x = pairs >= kPrefetchPairs ? Vertical32<true>(rows, w, pairs, n, half, count, out)
                                       : Vertical32<false>(rows, w, pairs, n, half, count, out);
  for (; x + 16 <= n; x += 16) {
    __m256i s0 = half, s1 = half;
    for (uint32_t p = 0; p < pairs; ++p) {
      Columns16(rows[2 * p] + x, rows[2 * p + 1] + x, _mm256_set1_epi32(PairAt(w + 2 * p)), &s0,
                &s1);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), Words(s0, s1, count));
  }
  if (x < n) ResampleVerticalPlainFrom(rows, w, pairs, x, n, shift, out);
}

// One channel: two destination samples to a register, each sample's window in blocks of
// eight words against its weights, eight samples at a time; three horizontal adds leave
// samples 0 2 4 6 | 1 3 5 7, which one permutation orders.
KALDRIX_AVX2 void ResampleHorizontalAvx2C1(const ResamplePlan* plan, const int16_t* t,
                                           uint8_t* dst) {
  const TapDirection& h = plan->h;
  const int32_t* first = TapFirst(plan, h);
  const int16_t* weights = TapWeights(plan, h);
  const uint32_t blocks = h.stride / 8, width = static_cast<uint32_t>(plan->dstWidth);
  const size_t stride = h.stride;
  const __m256i half = _mm256_set1_epi32(1 << (plan->horizontalShift - 1));
  const __m128i count = _mm_cvtsi32_si128(plan->horizontalShift);
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  uint32_t j = 0;
  for (; j + 8 <= width; j += 8) {
    __m256i m[4];
    for (uint32_t q = 0; q < 4; ++q) {
      const uint32_t a = j + 2 * q;
      const int16_t* atA = t + first[a];
      const int16_t* atB = t + first[a + 1];
      const int16_t* wA = weights + a * stride;
      const int16_t* wB = wA + stride;
      __m256i sum = _mm256_madd_epi16(Load2(atA, atB), Load2(wA, wB));
      for (uint32_t b = 1; b < blocks; ++b) {
        sum = _mm256_add_epi32(
            sum, _mm256_madd_epi16(Load2(atA + 8 * b, atB + 8 * b), Load2(wA + 8 * b, wB + 8 * b)));
      }
      m[q] = sum;
    }
    const __m256i sums =
        _mm256_hadd_epi32(_mm256_hadd_epi32(m[0], m[1]), _mm256_hadd_epi32(m[2], m[3]));
    const __m256i r =
        _mm256_sra_epi32(_mm256_add_epi32(_mm256_permutevar8x32_epi32(sums, order), half), count);
    const __m128i words =
        _mm_packs_epi32(_mm256_castsi256_si128(r), _mm256_extracti128_si256(r, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + j), _mm_packus_epi16(words, words));
  }
  if (j < width) ResampleHorizontalPlainFrom(plan, t, j, dst);
}

KALDRIX_AVX2 void ResampleHorizontalAvx2C2(const ResamplePlan* plan, const int16_t* t,
                                           uint8_t* dst) {
  TwoChannels(plan, t, dst);
}
KALDRIX_AVX2 void ResampleHorizontalAvx2C3(const ResamplePlan* plan, const int16_t* t,
                                           uint8_t* dst) {
  Channels<3>(plan, t, dst);
}
KALDRIX_AVX2 void ResampleHorizontalAvx2C4(const ResamplePlan* plan, const int16_t* t,
                                           uint8_t* dst) {
  Channels<4>(plan, t, dst);
}

}  // namespace kaldrix

namespace kaldrix {

// Horizontal directions held by octets, any channel count: eight destination bytes to a
// register, each tap pair's words for four lanes gathered from one load (two where the
// lanes lie up to 16 words apart) by one shuffle each. Four octets are made at a time and
// their 32 bytes stored at once: the packs of four registers and one permutation order
// them, where one octet at a time takes two packs and a permutation for eight bytes, and
// the shuffle ports are what these loops wait on. kPairs, where not 0, is the windows' tap
// pairs (the area blends' one, the cubic and Lanczos enlargements' two and three), so that
// the loop over them unrolls.
template <bool kWide, uint32_t kPairs>
KALDRIX_AVX2 __attribute__((always_inline)) inline __m256i OctetSum(const LaneOctet& octet,
                                                                    const int16_t* t,
                                                                    const int16_t* w,
                                                                    uint32_t pairs, size_t step,
                                                                    __m256i half, __m128i count) {
  if (kPairs != 0) pairs = kPairs;
  const int16_t* a = t + octet.base[0];
  const int16_t* b = t + octet.base[1];
  const __m256i pick = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(octet.pick));
  const __m256i high = kWide ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(octet.pickHigh))
                             : _mm256_setzero_si256();
  __m256i sum = half;
  for (uint32_t p = 0; p < pairs; ++p) {
    __m256i v = _mm256_shuffle_epi8(Load2(a + p * step, b + p * step), pick);
    if (kWide) {
      v = _mm256_or_si256(v, _mm256_shuffle_epi8(Load2(a + p * step + 8, b + p * step + 8), high));
    }
    sum = _mm256_add_epi32(
        sum,
        _mm256_madd_epi16(v, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 16 * p))));
  }
  return _mm256_sra_epi32(sum, count);
}

// One channel reduced by a whole ratio R = 2, 3 or 4: inside the row's margins the windows
// start at R j + c and weigh alike (plan->h.sharedFrom .. sharedTo), so tap pair p of
// destination sample j is the pair of words at R (j + s) + m with c + 2p = R s + m,
// 0 <= m < R. Laid out once per phase m as dwords, Phase_m[i] = (t[R i + m], t[R i + m + 1]),
// eight samples' pair p is one load from phase m at j + s against one broadcast pair of
// weights: R shuffles' work per eight samples in all instead of two per tap pair, and the
// pairs' loop is a load and a pmaddwd each. The phases are made for 64 samples at a time,
// which keeps them in L1; the sums are the octets' own, so the bytes are theirs.
constexpr uint32_t kPhaseSamples = 64;
// Phase dwords a band of 64 samples reads: its own and a window's reach (up to
// kIntermediateSlack words: 32 pairs over R >= 2 phases), rounded up to eight.
constexpr uint32_t kPhaseLength = kPhaseSamples + kIntermediateSlack / 2 + 8;
constexpr uint32_t kPhasePairs = kIntermediateSlack / 2;

struct WholeRatio {
  uint32_t ratio;                // R, 0 where the direction has no such run of samples
  int32_t reachLow, reach;       // the least s, and the phase dwords past it that a band reads
  int32_t offset[kPhasePairs];   // per tap pair: m kPhaseLength + s - reachLow
  int32_t weights[kPhasePairs];  // per tap pair: the shared weights of taps 2p, 2p + 1
};

KALDRIX_AVX2 void FindWholeRatio(const ResamplePlan* plan, uint32_t pairs, WholeRatio* r) {
  r->ratio = 0;
  const TapDirection& h = plan->h;
  if (h.sharedTo < h.sharedFrom + kPhaseSamples || pairs > kPhasePairs) return;
  const int32_t ratio = h.src / h.dst, from = static_cast<int32_t>(h.sharedFrom);
  const int32_t start = TapFirst(plan, h)[from] - ratio * from;
  // Floor divisions of c + 2p by R, for c + 2p of either sign.
  auto below = [ratio](int32_t g) { return g >= 0 ? g / ratio : -((-g + ratio - 1) / ratio); };
  r->reachLow = below(start);
  const int32_t high = below(start + 2 * static_cast<int32_t>(pairs) - 2);
  r->reach = static_cast<int32_t>(kPhaseSamples) + high - r->reachLow;
  if (r->reach + 8 > static_cast<int32_t>(kPhaseLength)) return;
  const int16_t* w = TapWeights(plan, h) + static_cast<size_t>(from) * h.stride;
  for (uint32_t p = 0; p < pairs; ++p) {
    const int32_t g = start + 2 * static_cast<int32_t>(p), s = below(g);
    r->offset[p] = (g - s * ratio) * static_cast<int32_t>(kPhaseLength) + s - r->reachLow;
    r->weights[p] = PairAt(w + 2 * p);
  }
  r->ratio = static_cast<uint32_t>(ratio);
}

// Whether samples j0 .. j0 + 63 share the window, and their phases' loads stay inside the
// intermediate and its slack.
inline bool InsideRatio(const ResamplePlan* plan, const WholeRatio& r, uint32_t j0) {
  const int64_t lowest = int64_t{j0} + r.reachLow;
  const int64_t words = (lowest + r.reach + 8) * r.ratio + 16 + r.ratio;
  return j0 >= plan->h.sharedFrom && j0 + kPhaseSamples <= plan->h.sharedTo && lowest >= 0 &&
         words <= int64_t{plan->rowLength} + kIntermediateSlack;
}

// Phases m0 .. m0 + G - 1 come from the same two loads at R i + m0, each by its own
// shuffles: all of them for R = 3, two and two for R = 4 (the last word of phase 3 is past
// the sixteen), one and one for R = 2 (which needs one load each).
constexpr uint32_t PhaseGroup(uint32_t R) { return R == 3 ? 3 : R == 4 ? 2 : 1; }

// Dword e of a half of phase m0 + g: words R e + g and R e + g + 1 of the sixteen, from the
// first load (low) or the second (high).
template <uint32_t R>
struct PhasePicks {
  alignas(32) uint8_t low[PhaseGroup(R)][32] = {};
  alignas(32) uint8_t high[PhaseGroup(R)][32] = {};
  constexpr PhasePicks() {
    for (uint32_t g = 0; g < PhaseGroup(R); ++g) {
      for (uint32_t b = 0; b < 32; ++b) {
        const uint32_t word = R * ((b % 16) / 4) + (b % 4) / 2 + g, byte = 2 * word + b % 2;
        low[g][b] = static_cast<uint8_t>(byte < 16 ? byte : 0x80);
        high[g][b] = static_cast<uint8_t>(byte < 16 ? 0x80 : byte - 16);
      }
    }
  }
};

// Phase m's dwords i0 .. i0 + n - 1 (n a multiple of eight): per half, four dwords from
// sixteen words at R i + m by two shuffles (one where R = 2).
template <uint32_t R>
KALDRIX_AVX2 void MakePhases(const int16_t* t, int64_t i0, int32_t n, int32_t* phases) {
  constexpr uint32_t G = PhaseGroup(R);
  static constexpr PhasePicks<R> kPicks{};
  __m256i pickLow[G], pickHigh[G];
  for (uint32_t g = 0; g < G; ++g) {
    pickLow[g] = _mm256_load_si256(reinterpret_cast<const __m256i*>(kPicks.low[g]));
    pickHigh[g] = _mm256_load_si256(reinterpret_cast<const __m256i*>(kPicks.high[g]));
  }
  for (uint32_t m0 = 0; m0 < R; m0 += G) {
    const int16_t* from = t + i0 * R + m0;
    for (int32_t k = 0; k < n; k += 8, from += 8 * R) {
      const __m256i first = Load2(from, from + 4 * R);
      const __m256i second = R > 2 ? Load2(from + 8, from + 4 * R + 8) : first;
      for (uint32_t g = 0; g < G; ++g) {
        __m256i v = _mm256_shuffle_epi8(first, pickLow[g]);
        if (R > 2) v = _mm256_or_si256(v, _mm256_shuffle_epi8(second, pickHigh[g]));
        _mm256_store_si256(reinterpret_cast<__m256i*>(phases + (m0 + g) * kPhaseLength + k), v);
      }
    }
  }
}

KALDRIX_AVX2 inline __m256i PhaseTerm(const int32_t* v, __m256i weights) {
  return _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(v)), weights);
}

// Eight octets (samples j0 .. j0 + 63) from their phases, four at a time, stored as the
// octets' loop stores them.
template <uint32_t R>
KALDRIX_AVX2 void RatioBand(const WholeRatio& r, const int16_t* t, uint32_t j0, uint32_t pairs,
                            __m256i half, __m128i count, uint8_t* dst) {
  alignas(32) int32_t phases[R * kPhaseLength];
  MakePhases<R>(t, int64_t{j0} + r.reachLow, (r.reach + 7) & ~7, phases);
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  for (uint32_t q = 0; q < kPhaseSamples / 8; q += 4) {
    __m256i s0 = half, s1 = half, s2 = half, s3 = half;
    for (uint32_t p = 0; p < pairs; ++p) {
      const int32_t* at = phases + r.offset[p] + 8 * q;
      const __m256i w = _mm256_set1_epi32(r.weights[p]);
      s0 = _mm256_add_epi32(s0, PhaseTerm(at, w));
      s1 = _mm256_add_epi32(s1, PhaseTerm(at + 8, w));
      s2 = _mm256_add_epi32(s2, PhaseTerm(at + 16, w));
      s3 = _mm256_add_epi32(s3, PhaseTerm(at + 24, w));
    }
    const __m256i bytes = _mm256_packus_epi16(
        _mm256_packs_epi32(_mm256_sra_epi32(s0, count), _mm256_sra_epi32(s1, count)),
        _mm256_packs_epi32(_mm256_sra_epi32(s2, count), _mm256_sra_epi32(s3, count)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + j0 + 8 * q),
                        _mm256_permutevar8x32_epi32(bytes, order));
  }
}

template <bool kWide, uint32_t kPairs>
KALDRIX_AVX2 void OctetsAvx2(const ResamplePlan* plan, const int16_t* t, uint8_t* dst) {
  const TapDirection& h = plan->h;
  const LaneOctet* octets = Octets(plan);
  const int16_t* weights = OctetWeights(plan);
  const uint32_t pairs = kPairs != 0 ? kPairs : (h.taps + 1) / 2, lanes = plan->lanes;
  const size_t step = 2 * static_cast<size_t>(plan->channels), perOctet = pairs * 16;
  const __m256i half = _mm256_set1_epi32(1 << (plan->horizontalShift - 1));
  const __m128i count = _mm_cvtsi32_si128(plan->horizontalShift);
  // packs of (0, 1) and (2, 3), then packus, leave per half the bytes of lanes 0-3 of
  // octets 0 1 2 3, then lanes 4-7 of each: dwords 0 4 1 5 2 6 3 7 in order.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  WholeRatio ratio;
  ratio.ratio = 0;
  if (kPairs == 0) FindWholeRatio(plan, pairs, &ratio);
  uint32_t o = 0;
  for (; 8 * o + 32 <= lanes; o += 4) {
    const int16_t* w = weights + o * perOctet;
    if (ratio.ratio != 0 && InsideRatio(plan, ratio, 8 * o)) {
      if (ratio.ratio == 2) {
        RatioBand<2>(ratio, t, 8 * o, pairs, half, count, dst);
      } else if (ratio.ratio == 3) {
        RatioBand<3>(ratio, t, 8 * o, pairs, half, count, dst);
      } else {
        RatioBand<4>(ratio, t, 8 * o, pairs, half, count, dst);
      }
      o += kPhaseSamples / 8 - 4;
      continue;
    }
    const __m256i r0 = OctetSum<kWide, kPairs>(octets[o], t, w, pairs, step, half, count);
    const __m256i r1 =
        OctetSum<kWide, kPairs>(octets[o + 1], t, w + perOctet, pairs, step, half, count);
    const __m256i r2 =
        OctetSum<kWide, kPairs>(octets[o + 2], t, w + 2 * perOctet, pairs, step, half, count);
    const __m256i r3 =
        OctetSum<kWide, kPairs>(octets[o + 3], t, w + 3 * perOctet, pairs, step, half, count);
    const __m256i bytes =
        _mm256_packus_epi16(_mm256_packs_epi32(r0, r1), _mm256_packs_epi32(r2, r3));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 8 * o),
                        _mm256_permutevar8x32_epi32(bytes, order));
  }
  for (; o < h.octets; ++o) {
    const __m256i r =
        OctetSum<kWide, kPairs>(octets[o], t, weights + o * perOctet, pairs, step, half, count);
    const __m128i words =
        _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packs_epi32(r, r), 0x08));
    const __m128i bytes = _mm_packus_epi16(words, words);
    if (8 * o + 8 <= lanes) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 8 * o), bytes);
    } else {
      alignas(16) uint8_t last[16];
      _mm_store_si128(reinterpret_cast<__m128i*>(last), bytes);
      memcpy(dst + 8 * o, last, lanes - 8 * o);
    }
  }
}

template <bool kWide>
KALDRIX_AVX2 void OctetsByPairs(const ResamplePlan* plan, const int16_t* t, uint8_t* dst) {
  switch ((plan->h.taps + 1) / 2) {
    case 1:
      return OctetsAvx2<kWide, 1>(plan, t, dst);
    case 2:
      return OctetsAvx2<kWide, 2>(plan, t, dst);
    case 3:
      return OctetsAvx2<kWide, 3>(plan, t, dst);
    default:
      return OctetsAvx2<kWide, 0>(plan, t, dst);
  }
}

KALDRIX_AVX2 void ResampleHorizontalOctetsAvx2(const ResamplePlan* plan, const int16_t* t,
                                               uint8_t* dst) {
  if (plan->h.octetWords == 16) return OctetsByPairs<true>(plan, t, dst);
  OctetsByPairs<false>(plan, t, dst);
}

}  // namespace kaldrix
