// The row pass of planes that may not run generated code, at the levels without a byte
// shuffle, and of interleaved rows that no shuffle plan serves: one column at a time from
// the column block. (4 - w) * A + w * B, shifted right by two, is exactly the routine's
// chain of floor averages for every weight; an unblended column reads only A, so nothing
// past the row is read.
#include "horizontal/column_samples.h"
#include "horizontal/row_pass.h"

namespace kaldrix {

namespace {

inline uint8_t Column(TapEntry e, const uint8_t* src) {
  uint8_t out;
  ColumnSamples<1>(e, src, &out);
  return out;
}

template <int kChannels>
void InterleavedColumns(const TapEntry* columns, uint32_t width, const uint8_t* src, uint8_t* dst) {
  for (uint32_t j = 0; j < width; ++j, dst += kChannels) {
    ColumnSamples<kChannels>(columns[j], src, dst);
  }
}

// Copies and halvings need no weights: words where they can, with no read past the row.
void CopyWords(const uint8_t* src, uint8_t* dst, uint32_t n) {
  uint32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    uint32_t word;
    __builtin_memcpy(&word, src + i, 4);
    __builtin_memcpy(dst + i, &word, 4);
  }
  for (; i < n; ++i) dst[i] = src[i];
}

void HalveBytes(const uint8_t* src, uint8_t* dst, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) dst[i] = src[2 * i];
}

}  // namespace

void ColumnRow(const TapEntry* columns, uint32_t width, const uint8_t* src, uint8_t* dst) {
  uint32_t j = 0;
  for (; j + 4 <= width; j += 4) {
    const TapEntry e0 = columns[j], e1 = columns[j + 1], e2 = columns[j + 2], e3 = columns[j + 3];
    if (((e0 | e1 | e2 | e3) >> kTapWeightShift) == 0) {
      // Four unblended columns, common enough in reductions to take apart: their offsets
      // are the entries themselves.
      dst[j] = src[e0];
      dst[j + 1] = src[e1];
      dst[j + 2] = src[e2];
      dst[j + 3] = src[e3];
      continue;
    }
    dst[j] = Column(columns[j], src);
    dst[j + 1] = Column(columns[j + 1], src);
    dst[j + 2] = Column(columns[j + 2], src);
    dst[j + 3] = Column(columns[j + 3], src);
  }
  for (; j < width; ++j) dst[j] = Column(columns[j], src);
}

void InterleavedColumnRow(const TapEntry* columns, uint32_t width, int32_t channels,
                          const uint8_t* src, uint8_t* dst) {
  switch (channels) {
    case 2:
      InterleavedColumns<2>(columns, width, src, dst);
      break;
    case 3:
      InterleavedColumns<3>(columns, width, src, dst);
      break;
    default:
      InterleavedColumns<4>(columns, width, src, dst);
      break;
  }
}

void RowPassWithoutCodeMmx(const RowPlan* plan, const uint8_t*, const uint8_t* src, uint8_t* dst) {
  switch (plan->kind) {
    case kRowPlanCopy:
      CopyWords(src, dst, plan->width);
      break;
    case kRowPlanHalve:
      HalveBytes(src, dst, plan->width);
      break;
    default:
      ColumnRow(plan->columns, plan->width, src, dst);
      break;
  }
}

}  // namespace kaldrix
