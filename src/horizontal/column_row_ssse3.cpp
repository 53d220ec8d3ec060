// The column walk over interleaved rows with SSSE3, for the strong reductions that no
// shuffle plan serves: two columns at a time, each column's two neighbouring samples of
// every channel loaded as one 8-byte (4-byte for two channels) piece, pshufb pairing each
// channel's A with its B and pmaddubsw weighing the pairs, exactly (4 - w) * A + w * B as
// the scalar walk does. A column whose piece would pass the row's end, and the last
// columns whose stores would, take the scalar walk: offsets never decrease, so once one
// column's piece passes the end every later one does.
#include <tmmintrin.h>

#include "dispatch/level_targets.h"
#include "horizontal/column_samples.h"
#include "horizontal/row_pass.h"

namespace kaldrix {

namespace {

// Weight bytes of two columns of kChannels samples, (4 - w0, w0) for each channel of the
// first column and (4 - w1, w1) for each of the second, for index 4 * w0 + w1.
struct PairWeights {
  alignas(16) uint8_t bytes[16][16];
};

constexpr PairWeights MakePairWeights(int channels) {
  PairWeights t{};
  for (int w0 = 0; w0 < 4; ++w0) {
    for (int w1 = 0; w1 < 4; ++w1) {
      uint8_t* b = t.bytes[4 * w0 + w1];
      for (int c = 0; c < channels; ++c) {
        b[2 * c] = static_cast<uint8_t>(4 - w0);
        b[2 * c + 1] = static_cast<uint8_t>(w0);
        b[2 * channels + 2 * c] = static_cast<uint8_t>(4 - w1);
        b[2 * channels + 2 * c + 1] = static_cast<uint8_t>(w1);
      }
    }
  }
  return t;
}

constexpr PairWeights kWeights[5] = {
    {}, {}, MakePairWeights(2), MakePairWeights(3), MakePairWeights(4)};

// The pairing of each column's piece: channel c's A is byte c, its B byte c + channels; the
// second column's piece starts at byte 8. 0x80 clears the unused bytes.
template <int kChannels>
KALDRIX_SSSE3 inline __m128i PairMask() {
  alignas(16) uint8_t m[16];
  for (int i = 0; i < 16; ++i) m[i] = 0x80;
  for (int col = 0; col < 2; ++col) {
    for (int c = 0; c < kChannels; ++c) {
      m[2 * kChannels * col + 2 * c] = static_cast<uint8_t>(8 * col + c);
      m[2 * kChannels * col + 2 * c + 1] = static_cast<uint8_t>(8 * col + c + kChannels);
    }
  }
  return _mm_load_si128(reinterpret_cast<const __m128i*>(m));
}

template <int kChannels>
KALDRIX_SSSE3 inline __m128i Piece(const uint8_t* p) {
  if (kChannels == 2) {
    uint32_t v;
    __builtin_memcpy(&v, p, 4);
    return _mm_cvtsi32_si128(static_cast<int32_t>(v));
  }
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

// The bytes a piece reads, and those two columns' results take.
template <int kChannels>
constexpr int32_t kPieceBytes = kChannels == 2 ? 4 : 8;
template <int kChannels>
constexpr uint32_t kStoreBytes = kChannels == 2 ? 4 : 8;

template <int kChannels>
KALDRIX_SSSE3 void Columns(const TapEntry* columns, uint32_t width, uint32_t rowBytes,
                           const uint8_t* src, uint8_t* dst) {
  const __m128i mask = PairMask<kChannels>();
  const PairWeights& weights = kWeights[kChannels];
  const uint32_t outBytes = width * kChannels;
  uint32_t j = 0;
  for (; j + 2 <= width && j * kChannels + kStoreBytes<kChannels> <= outBytes; j += 2) {
    const TapEntry e0 = columns[j], e1 = columns[j + 1];
    const uint32_t a0 = TapOffset(e0) * kChannels, a1 = TapOffset(e1) * kChannels;
    if (a1 + kPieceBytes < kChannels >> rowBytes) break;
    const __m128i pieces =
        _mm_unpacklo_epi64(Piece<kChannels>(src + a0), Piece<kChannels>(src + a1));
    const __m128i w = _mm_load_si128(
        reinterpret_cast<const __m128i*>(weights.bytes[4 * TapWeight(e0) + TapWeight(e1)]));
    const __m128i words = _mm_srli_epi16(_mm_maddubs_epi16(_mm_shuffle_epi8(pieces, mask), w), 2);
    const __m128i bytes = _mm_packus_epi16(words, words);
    if (kChannels == 2) {
      const uint32_t v = static_cast<uint32_t>(_mm_cvtsi128_si32(bytes));
      __builtin_memcpy(dst + j * kChannels, &v, 4);
    } else {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + j * kChannels), bytes);
    }
  }
  for (; j < width; ++j) ColumnSamples<kChannels>(columns[j], src, dst + j * kChannels);
}

}  // namespace

void InterleavedColumnRowSsse3(const TapEntry* columns, uint32_t width, int32_t channels,
                               uint32_t rowBytes, const uint8_t* src, uint8_t* dst) {
  switch (channels) {
    case 2:
      return Columns<2>(columns, width, rowBytes, src, dst);
    case 3:
      return Columns<3>(columns, width, rowBytes, src, dst);
    default:
      return Columns<4>(columns, width, rowBytes, src, dst);
  }
}

}  // namespace kaldrix
