// The SSE2 level has no byte shuffle, so only the plans that need none run here: a copy,
// the exact 2:1 reduction and the exact 1:2 enlargement (pavgb and byte interleaves).
// Everything else runs the generated routine, which a byte gather without pshufb does not
// beat.
#include <emmintrin.h>

#include "horizontal/double_row.h"
#include "horizontal/row_pass.h"
#include "vertical/byte_tail.h"
#include "vertical/row_kernels.h"
#include "vertical/run_row_routine.h"

namespace kaldrix {

// Samples 2k of 32 bytes are the low bytes of its 16 words: mask the high bytes away and
// pack the words back into bytes (none exceeds 255, so nothing saturates).
KALDRIX_SSE2 void HalveRowSse2(const uint8_t* src, uint8_t* dst, uint32_t n) {
  const __m128i low = _mm_set1_epi16(0x00FF);
  for (; n >= 16; n -= 16, src += 32, dst += 16) {
    const __m128i a = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)), low);
    const __m128i b =
        _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16)), low);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(a, b));
  }
  for (uint32_t i = 0; i < n; ++i) dst[i] = src[2 * i];
}

void RowPassSse2(const RowPlan* plan, const uint8_t* routine, const uint8_t* src, uint8_t* dst) {
  switch (plan->kind) {
    case kRowPlanCopy:
      CopyRowSse2(src, dst, plan->width);
      break;
    case kRowPlanHalve:
      HalveRowSse2(src, dst, plan->width);
      break;
    case kRowPlanDouble:
      DoubleRowSse2(src, dst, DoubledBlends(plan->srcWidth), plan->srcWidth);
      break;
    default:
      RunRowRoutine(src, dst, routine);
      break;
  }
}

bool RowPassSse2RunsRoutine(const RowPlan* plan) {
  return plan->kind != kRowPlanCopy && plan->kind != kRowPlanHalve && plan->kind != kRowPlanDouble;
}

// Without a byte shuffle the rows that are not copies, halvings or doublings walk the
// column block.
void RowPassWithoutCodeSse2(const RowPlan* plan, const uint8_t*, const uint8_t* src, uint8_t* dst) {
  switch (plan->kind) {
    case kRowPlanCopy:
      CopyRowSse2(src, dst, plan->width);
      break;
    case kRowPlanHalve:
      HalveRowSse2(src, dst, plan->width);
      break;
    case kRowPlanDouble:
      DoubleRowSse2(src, dst, DoubledBlends(plan->srcWidth), plan->srcWidth);
      break;
    default:
      ColumnRow(plan->columns, plan->width, src, dst);
      break;
  }
}

}  // namespace kaldrix
