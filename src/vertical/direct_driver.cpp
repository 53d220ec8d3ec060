// The vertical pass of the faster levels. It writes the same rows as the row driver but
// moves fewer bytes: a source row needed once and unblended is scaled straight into its
// destination row, and a blend needed once is written straight there too. Only a row
// needed again (repeated, or as a blend's input) is scaled into a row buffer, and only a
// repeated blend goes through the blend buffer. The destination is only ever written,
// each sample once.
//
// It scales one band of destination rows, the whole plane or a part of it: a band starts
// with empty row buffers, so its rows do not depend on where it starts, and bands scaled
// on different threads put together the bytes of one pass over the plane.
#include "dispatch/scale_kernels.h"
#include "vertical/row_driver.h"

namespace {

// The first source row after `row` that the pass will scale, from entry j on; kNoRow when
// none is left. Rows only move down, so the scan stops at the first row past `row`.
uint32_t NextRowNeeded(const PlaneJob& job, int32_t j, uint32_t row) {
  for (; j < job.endRow; ++j) {
    const uint32_t offset = TapOffset(job.rowTable[j]);
    if (offset > row) return offset;
    if (TapWeight(job.rowTable[j]) != 0 && offset + job.srcStride > row) {
      return offset + job.srcStride;
    }
  }
  return kNoRow;
}

struct Pass {
  const PlaneJob& job;
  const ScaleKernels& kernels;

  const uint8_t* SourceRow(uint32_t offset) const {
    return job.src + static_cast<ptrdiff_t>(offset) * job.srcPitch;
  }

  void Scale(int32_t j, uint32_t row, uint8_t* into) const {
    if (kernels.prefetchRow) {
      const uint32_t ahead = NextRowNeeded(job, j, row);
      if (ahead != kNoRow) kernels.prefetchRow(SourceRow(ahead), job.srcRowBytes);
    }
    if (job.rowFn) {
      job.rowFn(job, SourceRow(row), into);
    } else {
      kernels.rowPass(job.plan, job.routine, SourceRow(row), into);
    }
  }

  void Blend(uint32_t weight, const uint8_t* upper, const uint8_t* lower, uint8_t* out) const {
    const uint32_t n = static_cast<uint32_t>(job.rowLength);
    if (weight == 1) {
      kernels.blendQuarter(upper, lower, out, n);
    } else if (weight == 2) {
      kernels.blendHalf(upper, lower, out, n);
    } else {
      kernels.blendQuarter(lower, upper, out, n);
    }
  }
};

// Equal sizes: every row is its source row. The MMX copy reads whole groups past its
// input, so that level copies through the row pass instead.
bool CopyRows(const PlaneJob& job, const ScaleKernels& kernels) {
  if (job.plan->kind != kRowPlanCopy || job.srcRows != job.rowCount || kernels.level == kCpuMmx) {
    return false;
  }
  const uint32_t n = static_cast<uint32_t>(job.rowLength);
  const ptrdiff_t srcStep = job.srcPitch * job.srcStride;
  const uint8_t* src = job.src + srcStep * job.firstRow;
  uint8_t* dst = job.dst + job.dstStride * job.firstRow;
  const uint32_t rows = static_cast<uint32_t>(job.endRow - job.firstRow);
  if (srcStep == job.rowLength && job.dstStride == job.rowLength) {
    // Packed rows: the band is one run of bytes (below 2^31 by the range).
    kernels.copyRow(src, dst, n * rows);
    return true;
  }
  for (uint32_t r = 0; r < rows; ++r, src += srcStep, dst += job.dstStride) {
    kernels.copyRow(src, dst, n);
  }
  return true;
}

}  // namespace

int32_t ScalePlaneDirect(const PlaneJob& job, const ScaleKernels& kernels) {
  if (CopyRows(job, kernels)) return job.rowCount;
  const uint32_t n = static_cast<uint32_t>(job.rowLength);
  const Pass pass{job, kernels};
  uint8_t* current = job.current;
  uint8_t* next = job.next;
  uint32_t currentRow = kNoRow;
  uint32_t nextRow = kNoRow;
  // The blend buffer's contents, named by the upper row and the weight.
  uint32_t blendRow = kNoRow;
  uint32_t blendWeight = 0;
  uint8_t* out = job.dst + job.dstStride * job.firstRow;
  for (int32_t j = job.firstRow; j < job.endRow; ++j, out += job.dstStride) {
    const TapEntry entry = job.rowTable[j];
    const uint32_t offset = TapOffset(entry);
    const uint32_t weight = TapWeight(entry);
    const bool last = j + 1 == job.endRow;

    if (offset != currentRow && offset == nextRow) {
      // Scaled already as the row below: the buffers exchange roles.
      uint8_t* t = current;
      current = next;
      next = t;
      currentRow = offset;
      nextRow = kNoRow;
    }
    if (weight == 0) {
      if (offset == currentRow) {
        kernels.copyRow(current, out, n);
      } else if (!last && TapOffset(job.rowTable[j + 1]) == offset) {
        pass.Scale(j, offset, current);
        currentRow = offset;
        kernels.copyRow(current, out, n);
      } else {
        pass.Scale(j, offset, out);
      }
      continue;
    }

    if (offset != currentRow) {
      pass.Scale(j, offset, current);
      currentRow = offset;
    }
    const uint32_t below = offset + static_cast<uint32_t>(job.srcStride);
    if (nextRow != below) {
      pass.Scale(j, below, next);
      nextRow = below;
    }
    if (blendRow == offset && blendWeight == weight) {
      kernels.copyRow(job.blend, out, n);
    } else if (!last && job.rowTable[j + 1] == entry) {
      pass.Blend(weight, current, next, job.blend);
      blendRow = offset;
      blendWeight = weight;
      kernels.copyRow(job.blend, out, n);
    } else {
      pass.Blend(weight, current, next, out);
    }
  }
  return job.rowCount;
}
