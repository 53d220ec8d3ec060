// The vertical pass of the faster levels. It writes the same rows as the row driver but
// moves fewer bytes: a source row needed once and unblended is scaled straight into its
// destination row, and a blend needed once is written straight there too. Only a row
// needed again (repeated, or as a blend's input) is scaled into a row buffer, and only a
// repeated blend goes through the blend buffer. The destination is only ever written,
// each sample once (the 1:2 kernels may write a row's last columns twice, the same bytes).
// Exact 1:2 planes take a walk of their own (double_walk.cpp).
//
// It scales one band of destination rows, the whole plane or a part of it: a band starts
// with empty row buffers, so its rows do not depend on where it starts, and bands scaled
// on different threads put together the bytes of one pass over the plane.
#include "dispatch/scale_kernels.h"
#include "dispatch/stream_kernels.h"
#include "vertical/double_walk.h"
#include "vertical/down34_rows.h"
#include "vertical/plane_job.h"
#include "vertical/row_driver.h"

namespace kaldrix {

namespace {

// A prefetch helps only a row needed soon: the scan for it looks this many entries ahead.
// Unbounded, it would walk the rest of the table whenever no later row is needed (a
// plane of two source rows blown up to 200,000), once for every row scaled.
const int32_t kPrefetchLookahead = 8;

// The first source row after `row` that the pass will scale within the next few entries
// from entry j on; kNoRow when there is none. Rows only move down, so the scan stops at the
// first row past `row`.
uint32_t NextRowNeeded(const PlaneJob& job, int32_t j, uint32_t row) {
  const int32_t end = job.endRow - j > kPrefetchLookahead ? j + kPrefetchLookahead : job.endRow;
  for (; j < end; ++j) {
    const uint32_t offset = TapOffset(job.rowTable[j]);
    if (offset > row) return offset;
    if (TapWeight(job.rowTable[j]) != 0 && offset + job.srcStride > row) {
      return offset + job.srcStride;
    }
  }
  return kNoRow;
}

// A row pass reads at least one sample of every 64-byte line of its source row while the
// row is at most this many times the destination row; past it, at a strong reduction, it
// reads a few samples of a few lines, and a prefetch of the whole row would pull in lines
// that nothing reads (a 65536-sample row to 63 reads 126 samples of 1024 lines). Those
// rows are left to the hardware prefetcher.
const int32_t kDenseReadRatio = 64;

// Rows of a few cache lines are found by the hardware prefetcher on its own; asking for
// them costs a call and a scan per row for nothing.
const int32_t kPrefetchMinRow = 512;

inline bool PrefetchRows(const PlaneJob& job, const ScaleKernels& kernels) {
  return kernels.prefetchRow != nullptr && job.srcRowBytes >= uint32_t{kPrefetchMinRow} &&
         int64_t{job.srcRowBytes} <= int64_t{kDenseReadRatio} * job.rowLength;
}

// Rows shorter than this are copied in place, a word at a time and the last few bytes in
// at most three moves: a call into the level's copy kernel costs more than such a row, and
// a plane of narrow rows repeated many times (8 x 2 to 8 x 200,000) is all copies.
// On x86-64 the general registers move eight bytes, as the MMX kernels do, and rows up to
// 128 samples copy faster in place; 32-bit registers move four, and the kernel's 16-byte
// moves win from 64 on.
const uint32_t kShortRow = sizeof(void*) == 8 ? 128 : 64;

// One general register's worth of bytes. The empty asm keeps the compiler from merging
// neighbouring moves into 16-byte vector ones: rows whose length is a multiple of 8 but
// not of 16 would then start every other row off a 16-byte boundary and split stores
// across cache lines, which the MMX level's 8-byte groups never do.
typedef uintptr_t Word;

inline void MoveWord(const uint8_t* from, uint8_t* to) {
  Word w;
  __builtin_memcpy(&w, from, sizeof w);
  __asm__("" : "+r"(w));
  __builtin_memcpy(to, &w, sizeof w);
}

inline void CopyShortRow(const uint8_t* from, uint8_t* to, uint32_t n) {
  for (; n >= 4 * sizeof(Word); n -= 4 * sizeof(Word)) {
    MoveWord(from, to);
    MoveWord(from + sizeof(Word), to + sizeof(Word));
    MoveWord(from + 2 * sizeof(Word), to + 2 * sizeof(Word));
    MoveWord(from + 3 * sizeof(Word), to + 3 * sizeof(Word));
    from += 4 * sizeof(Word);
    to += 4 * sizeof(Word);
  }
  for (; n >= sizeof(Word); n -= sizeof(Word), from += sizeof(Word), to += sizeof(Word)) {
    MoveWord(from, to);
  }
  if (sizeof(Word) == 8 && (n & 4)) {
    uint32_t word;
    __builtin_memcpy(&word, from, 4);
    __builtin_memcpy(to, &word, 4);
    from += 4;
    to += 4;
  }
  if (n & 2) {
    uint16_t pair;
    __builtin_memcpy(&pair, from, 2);
    __builtin_memcpy(to, &pair, 2);
    from += 2;
    to += 2;
  }
  if (n & 1) *to = *from;
}

// The MMX kernels' blends eight bytes at a time in a general register, for rows too short
// to pay for a call: each byte halved by a shift and a mask, so that no byte of a sum
// passes 254 and a 64-bit add never carries from one byte into the next.
const uint64_t kLowSevenBits = 0x7F7F7F7F7F7F7F7Full;

// From 16 samples on, one 16-byte vector of the level's kernel does better.
const uint32_t kShortBlend = 16;

inline uint64_t HalfBytes(uint64_t v) { return (v >> 1) & kLowSevenBits; }

inline uint64_t BlendBytes(uint32_t weight, uint64_t u, uint64_t l) {
  if (weight == 2) return HalfBytes(u) + HalfBytes(l);
  if (weight == 3) {  // the quarter blend with the rows exchanged
    const uint64_t t = u;
    u = l;
    l = t;
  }
  const uint64_t hu = HalfBytes(u);
  return HalfBytes(HalfBytes(l) + hu) + hu;
}

// The first n < 8 bytes of a row as the low bytes of a word, and back.
inline uint64_t LoadFewBytes(const uint8_t* p, uint32_t n) {
  uint64_t v = 0;
  uint32_t at = 0;
  if (n & 4) {
    uint32_t word;
    __builtin_memcpy(&word, p, 4);
    v = word;
    at = 4;
  }
  if (n & 2) {
    uint16_t pair;
    __builtin_memcpy(&pair, p + at, 2);
    v |= uint64_t{pair} << (8 * at);
    at += 2;
  }
  if (n & 1) v |= uint64_t{p[at]} << (8 * at);
  return v;
}

inline void StoreFewBytes(uint8_t* p, uint64_t v, uint32_t n) {
  uint32_t at = 0;
  if (n & 4) {
    const uint32_t word = static_cast<uint32_t>(v);
    __builtin_memcpy(p, &word, 4);
    at = 4;
  }
  if (n & 2) {
    const uint16_t pair = static_cast<uint16_t>(v >> (8 * at));
    __builtin_memcpy(p + at, &pair, 2);
    at += 2;
  }
  if (n & 1) p[at] = static_cast<uint8_t>(v >> (8 * at));
}

inline void BlendShortRow(uint32_t weight, const uint8_t* upper, const uint8_t* lower, uint8_t* out,
                          uint32_t n) {
  for (; n >= 8; n -= 8, upper += 8, lower += 8, out += 8) {
    uint64_t u, l;
    __builtin_memcpy(&u, upper, 8);
    __builtin_memcpy(&l, lower, 8);
    const uint64_t r = BlendBytes(weight, u, l);
    __builtin_memcpy(out, &r, 8);
  }
  if (n != 0) {
    StoreFewBytes(out, BlendBytes(weight, LoadFewBytes(upper, n), LoadFewBytes(lower, n)), n);
  }
}

// kStreamed: the plane's rows stream into the destination (rows of kStreamMinRow or more).
// A parameter of the type rather than a test per row, so that planes that do not stream
// (narrow rows repeated 200,000 times among them) run the walk they always have.
template <bool kStreamed>
struct Pass {
  const PlaneJob& job;
  const ScaleKernels& kernels;
  bool prefetch;
  // Kept apart from the job, which stores into rows could alias: the compiler would read it
  // again after every store.
  uint32_t n;
  const StreamKernels* stream;  // null unless kStreamed

  // Copies a finished row into the destination.
  void Copy(const uint8_t* from, uint8_t* to) const {
    if (kStreamed) {
      stream->copyRow(from, to, n);
    } else if (n < kShortRow) {
      CopyShortRow(from, to, n);
    } else {
      kernels.copyRow(from, to, n);
    }
  }

  const uint8_t* SourceRow(uint32_t offset) const {
    return job.src + static_cast<ptrdiff_t>(offset) * job.srcPitch;
  }

  // Asks for the first row after `row` that entries from j on will scale.
  void Prefetch(int32_t j, uint32_t row) const {
    if (!prefetch) return;
    const uint32_t ahead = NextRowNeeded(job, j, row);
    // The row right below is on its way already: the hardware prefetcher follows a pass
    // that reads every row, and asking again only costs (a 3:4 reduction reads every
    // source row). A pass that skips rows is helped.
    if (ahead != kNoRow && ahead > row + static_cast<uint32_t>(job.srcStride)) {
      kernels.prefetchRow(SourceRow(ahead), job.srcRowBytes);
    }
  }

  void Scale(int32_t j, uint32_t row, uint8_t* into) const {
    Prefetch(j, row);
    if (job.rowFn) {
      job.rowFn(job, SourceRow(row), into);
    } else {
      kernels.rowPass(job.plan, job.routine, SourceRow(row), into);
    }
  }

  // Both rows of a blend scaled and blended at once, when the level has a kernel for the
  // plan; false, with nothing done, when not.
  bool ScaleBlended(int32_t j, uint32_t upper, uint32_t lower, uint32_t weight,
                    uint8_t* out) const {
    if (!kernels.blendedRowPass || job.rowFn ||
        !kernels.blendedRowPass(job.plan, SourceRow(upper), SourceRow(lower), weight, out)) {
      return false;
    }
    // After the work, so that a plan the kernel declines is not asked for twice (its row
    // passes ask); the next entry is the first to need the row.
    Prefetch(j + 1, lower);
    return true;
  }

  // Blends into a row buffer.
  void Blend(uint32_t weight, const uint8_t* upper, const uint8_t* lower, uint8_t* out) const {
    if (n < kShortBlend) {
      BlendShortRow(weight, upper, lower, out, n);
    } else if (weight == 1) {
      kernels.blendQuarter(upper, lower, out, n);
    } else if (weight == 2) {
      kernels.blendHalf(upper, lower, out, n);
    } else {
      kernels.blendQuarter(lower, upper, out, n);
    }
  }

  // Blends into the destination.
  void BlendOut(uint32_t weight, const uint8_t* upper, const uint8_t* lower, uint8_t* out) const {
    if (!kStreamed) {
      Blend(weight, upper, lower, out);
    } else if (weight == 1) {
      stream->blendQuarter(upper, lower, out, n);
    } else if (weight == 2) {
      stream->blendHalf(upper, lower, out, n);
    } else {
      stream->blendQuarter(lower, upper, out, n);
    }
  }
};

// Equal sizes: every row is its source row. A level whose copy reads past its input (the
// MMX level reads whole groups) copies through the row pass instead.
bool CopyRows(const PlaneJob& job, const ScaleKernels& kernels, const StreamKernels* stream) {
  if (job.plan->kind != kRowPlanCopy || job.srcRows != job.rowCount || !kernels.copiesWithinRow) {
    return false;
  }
  const CopyFn copy = stream ? stream->copyRow : kernels.copyRow;
  const uint32_t n = static_cast<uint32_t>(job.rowLength);
  const ptrdiff_t srcStep = job.srcPitch * job.srcStride;
  const uint8_t* src = job.src + srcStep * job.firstRow;
  uint8_t* dst = job.dst + job.dstStride * job.firstRow;
  const uint32_t rows = static_cast<uint32_t>(job.endRow - job.firstRow);
  if (srcStep == job.rowLength && job.dstStride == job.rowLength) {
    // Packed rows: the band is one run of bytes (below 2^31 by the range).
    copy(src, dst, n * rows);
    return true;
  }
  for (uint32_t r = 0; r < rows; ++r, src += srcStep, dst += job.dstStride) {
    copy(src, dst, n);
  }
  return true;
}

// What the walk holds from one entry to the next: the two scaled rows and the blend
// buffer, each named by its source row (and the blend by its weight), and the buffer the
// last destination row was copied from while it still holds that row.
struct HeldRows {
  uint8_t* current;
  uint8_t* next;
  uint32_t currentRow;
  uint32_t nextRow;
  uint32_t blendRow;
  uint32_t blendWeight;
  const uint8_t* repeat;

  // A row scaled already as the row below becomes the current one: the buffers exchange
  // roles.
  void MoveUp(uint32_t offset) {
    if (offset == currentRow || offset != nextRow) return;
    uint8_t* t = current;
    current = next;
    next = t;
    currentRow = offset;
    nextRow = kNoRow;
  }
};

// An entry of weight 0: its source row as it is. This and the next are inlined into the
// walk, which keeps what they hold in registers.
template <bool kStreamed>
__attribute__((always_inline)) inline void WriteSourceRow(const Pass<kStreamed>& pass,
                                                          HeldRows& held, const TapEntry* rowTable,
                                                          int32_t j, bool last, uint32_t offset,
                                                          uint8_t* out) {
  if (offset == held.currentRow) {
    pass.Copy(held.current, out);
    held.repeat = held.current;
  } else if (!last && TapOffset(rowTable[j + 1]) == offset) {
    pass.Scale(j, offset, held.current);
    held.currentRow = offset;
    pass.Copy(held.current, out);
    held.repeat = held.current;
  } else {
    // Straight into the destination with the row pass's ordinary stores, even where
    // the plane streams: scaling into the row buffer and streaming it out from there
    // costs a second pass over the row that the streamed stores do not win back
    // (3840x4320 to 7680x4320 on a Zen 3: 3.5 ms straight, 4.4 ms through the buffer).
    pass.Scale(j, offset, out);
  }
}

// An entry of weight 1 to 3: the blend of its source row and the one below.
template <bool kStreamed>
__attribute__((always_inline)) inline void WriteBlendedRow(const Pass<kStreamed>& pass,
                                                           HeldRows& held, const TapEntry* rowTable,
                                                           int32_t j, bool last, TapEntry entry,
                                                           uint8_t* out) {
  const PlaneJob& job = pass.job;
  const uint32_t offset = TapOffset(entry);
  const uint32_t weight = TapWeight(entry);
  const uint32_t below = offset + static_cast<uint32_t>(job.srcStride);
  // Neither row held nor needed by the next entry (a strong reduction): both scaled and
  // blended in one pass, the buffers left as they are.
  if (offset != held.currentRow && below != held.nextRow &&
      (last || TapOffset(rowTable[j + 1]) > below) &&
      pass.ScaleBlended(j, offset, below, weight, out)) {
    return;
  }
  if (offset != held.currentRow) {
    pass.Scale(j, offset, held.current);
    held.currentRow = offset;
  }
  if (held.nextRow != below) {
    pass.Scale(j, below, held.next);
    held.nextRow = below;
  }
  if (held.blendRow == offset && held.blendWeight == weight) {
    pass.Copy(job.blend, out);
    held.repeat = job.blend;
  } else if (!last && rowTable[j + 1] == entry) {
    pass.Blend(weight, held.current, held.next, job.blend);
    held.blendRow = offset;
    held.blendWeight = weight;
    pass.Copy(job.blend, out);
    held.repeat = job.blend;
  } else {
    pass.BlendOut(weight, held.current, held.next, out);
  }
}

// The rows [job.firstRow, job.endRow) one at a time. Each variant a function of its own:
// inlined together, the walk of planes that do not stream came out laid over twice the
// code, with its counters on the stack, and narrow planes of many rows (8 x 2 to
// 8 x 200,000) took 15-20 % longer.
template <bool kStreamed>
__attribute__((noinline)) void ScaleRows(const PlaneJob& job, const ScaleKernels& kernels,
                                         const StreamKernels* stream) {
  const uint32_t n = static_cast<uint32_t>(job.rowLength);
  const Pass<kStreamed> pass{job, kernels, PrefetchRows(job, kernels), n, stream};
  HeldRows held = {job.current, job.next, kNoRow, kNoRow, kNoRow, 0, nullptr};
  uint8_t* out = job.dst + job.dstStride * job.firstRow;
  // A run of equal entries (an enlargement's repeated rows) copies the held row again.
  TapEntry repeatEntry = 0;
  const TapEntry* const rowTable = job.rowTable;
  const int32_t endRow = job.endRow;
  const ptrdiff_t dstStride = job.dstStride;
  for (int32_t j = job.firstRow; j < endRow; ++j, out += dstStride) {
    const TapEntry entry = rowTable[j];
    if (held.repeat && entry == repeatEntry) {
      pass.Copy(held.repeat, out);
      continue;
    }
    held.repeat = nullptr;
    repeatEntry = entry;
    const uint32_t offset = TapOffset(entry);
    const bool last = j + 1 == endRow;
    held.MoveUp(offset);
    if (TapWeight(entry) == 0) {
      WriteSourceRow(pass, held, rowTable, j, last, offset, out);
    } else {
      WriteBlendedRow(pass, held, rowTable, j, last, entry, out);
    }
  }
}

void WalkRows(const PlaneJob& job, const ScaleKernels& kernels, const StreamKernels* stream) {
  if (stream) {
    ScaleRows<true>(job, kernels, stream);
  } else {
    ScaleRows<false>(job, kernels, nullptr);
  }
}

// Exact 3:4 rows go four source rows to three at a time; the walk takes the others.
void ScaleRowsAndSpans(const PlaneJob& job, const ScaleKernels& kernels,
                       const StreamKernels* stream) {
  if (CopyRows(job, kernels, stream) || ScaleDoubledPlane(job, kernels)) return;
  const RowSpan down34 = ScaleDown34Rows(job, kernels);
  if (down34.first == down34.end) return WalkRows(job, kernels, stream);
  PlaneJob part = job;
  part.endRow = down34.first;
  if (part.firstRow < part.endRow) WalkRows(part, kernels, stream);
  part.firstRow = down34.end;
  part.endRow = job.endRow;
  if (part.firstRow < part.endRow) WalkRows(part, kernels, stream);
}

}  // namespace

int32_t ScalePlaneDirect(const PlaneJob& job, const ScaleKernels& kernels) {
  const StreamKernels* stream = StreamsPlane(static_cast<uint32_t>(job.rowLength), job.rowCount)
                                    ? StreamKernelsFor(kernels.level)
                                    : nullptr;
  ScaleRowsAndSpans(job, kernels, stream);
  // A band's rows are reported written (the pool's signal, the call's return) only after
  // this: streamed stores are not ordered with the stores that follow them.
  if (stream) stream->finish();
  return job.rowCount;
}

}  // namespace kaldrix
