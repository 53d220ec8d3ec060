// The MMX row kernels against the plain arithmetic of the reference model, in buffers whose
// readable memory ends exactly where a kernel may stop reading and whose writable memory
// ends exactly where it must stop writing.
#include "vertical/row_kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <vector>

#include "interface/block_sizes.h"
#include "interface/row_buffers.h"
#include "support/case_count.h"
#include "support/guarded_buffer.h"
#include "support/reference_model.h"
#include "support/x87_state.h"

using namespace kaldrix;

namespace {

typedef void (*KernelFn)(const uint8_t*, const uint8_t*, uint8_t*, uint32_t);

// CopyRow in the blends' shape: weight 0 copies the upper row.
void CopyUpper(const uint8_t* upper, const uint8_t*, uint8_t* out, uint32_t n) {
  CopyRow(upper, out, n);
}

// A kernel under test and the weight the reference blends with.
struct Kernel {
  const char* name;
  KernelFn fn;
  uint32_t weight;
  void Run(const uint8_t* upper, const uint8_t* lower, uint8_t* out, uint32_t n) const {
    fn(upper, lower, out, n);
    // The kernels leave the MMX state to their caller; the test's own floating point
    // (GoogleTest's timers) needs it cleared.
    ClearMmxState();
  }
};

const Kernel kKernels[] = {
    {"CopyRow", CopyUpper, 0},
    {"BlendQuarter", BlendQuarter, 1},
    {"BlendHalf", BlendHalf, 2},
    {"BlendThreeQuarters", BlendThreeQuarters, 3},
};
// Every kernel but CopyRow.
const std::vector<Kernel> kBlends(std::begin(kKernels) + 1, std::end(kKernels));

uint32_t RoundUpToGroup(uint32_t n) { return (n + 7) & ~7u; }

// Halving before adding loses the low bits of both operands, so these fall short of the
// exact weighted mean: 1 and 1 blend to 0, 255 and 255 to 254.
TEST(RowKernels, KnownValues) {
  struct Case {
    uint8_t upper, lower, quarter, half, threeQuarters;
  };
  const Case cases[] = {
      {255, 255, 254, 254, 254}, {1, 1, 0, 0, 0}, {0, 255, 63, 127, 190},    {255, 0, 190, 127, 63},
      {100, 200, 125, 150, 175}, {3, 5, 2, 3, 3}, {127, 129, 126, 127, 127},
  };
  // 47 samples: one block, one group and a tail of 7.
  const uint32_t n = 47;
  std::vector<uint8_t> upper(RoundUpToGroup(n)), lower(RoundUpToGroup(n)), out(n);
  for (const Case& c : cases) {
    std::fill(upper.begin(), upper.end(), c.upper);
    std::fill(lower.begin(), lower.end(), c.lower);
    const uint8_t expected[] = {c.quarter, c.half, c.threeQuarters};
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(ref::VerticalBlend(c.upper, c.lower, kBlends[k].weight), expected[k])
          << "reference, " << kBlends[k].name << "(" << int{c.upper} << ", " << int{c.lower} << ")";
      std::fill(out.begin(), out.end(), 0x5A);
      kBlends[k].Run(upper.data(), lower.data(), out.data(), n);
      for (uint32_t i = 0; i < n; ++i) {
        ASSERT_EQ(out[i], expected[k])
            << kBlends[k].name << "(" << int{c.upper} << ", " << int{c.lower} << ") at byte " << i;
      }
    }
  }
}

// Every (upper, lower) pair once through whole blocks, once through single groups (rows of
// 8) and once through tails (rows of 7, so each pair lands in some tail position).
TEST(RowKernels, EveryPairMatchesReferenceInBlocksGroupsAndTails) {
  const uint32_t pairs = 65536;
  std::vector<uint8_t> upper(pairs + 8), lower(pairs + 8), out(pairs);
  for (uint32_t i = 0; i < pairs; ++i) {
    upper[i] = static_cast<uint8_t>(i);
    lower[i] = static_cast<uint8_t>(i >> 8);
  }
  for (const Kernel& blend : kBlends) {
    for (uint32_t step : {pairs, 8u, 7u}) {
      std::fill(out.begin(), out.end(), 0);
      for (uint32_t start = 0; start < pairs; start += step) {
        const uint32_t n = std::min(step, pairs - start);
        blend.Run(&upper[start], &lower[start], &out[start], n);
      }
      for (uint32_t i = 0; i < pairs; ++i) {
        const uint8_t expected = ref::VerticalBlend(upper[i], lower[i], blend.weight);
        ASSERT_EQ(out[i], expected) << blend.name << "(" << int{upper[i]} << ", " << int{lower[i]}
                                    << ") in rows of " << step;
      }
    }
  }
}

// A row that repeats one group of samples gives the same bytes wherever the group falls:
// in each of a block's four groups, in a single group and in a tail of every length.
TEST(RowKernels, SameSamplesGiveSameResultsInBlockGroupAndTail) {
  std::mt19937 rng(41);
  for (int iter = 0, cases = CaseCount(200); iter < cases; ++iter) {
    uint8_t u[8], l[8];
    for (int k = 0; k < 8; ++k) {
      u[k] = static_cast<uint8_t>(rng());
      l[k] = static_cast<uint8_t>(rng());
    }
    for (uint32_t tail = 1; tail < 8; ++tail) {
      const uint32_t n = 32 + 8 + tail;
      std::vector<uint8_t> upper(RoundUpToGroup(n)), lower(RoundUpToGroup(n)), out(n);
      for (size_t i = 0; i < upper.size(); ++i) {
        upper[i] = u[i % 8];
        lower[i] = l[i % 8];
      }
      for (const Kernel& kernel : kKernels) {
        kernel.Run(upper.data(), lower.data(), out.data(), n);
        for (uint32_t i = 0; i < n; ++i) {
          ASSERT_EQ(out[i], out[i % 8]) << kernel.name << " byte " << i << " of " << n;
          ASSERT_EQ(out[i], ref::VerticalBlend(u[i % 8], l[i % 8], kernel.weight))
              << kernel.name << " byte " << i << " of " << n;
        }
      }
    }
  }
}

TEST(RowKernels, CopyRowReproducesEveryByteValue) {
  std::vector<uint8_t> src(512), dst(512);
  for (int i = 0; i < 256; ++i) {
    src[i] = static_cast<uint8_t>(i);
    src[511 - i] = static_cast<uint8_t>(i);
  }
  // Every value at every position within a group, in blocks, groups and a tail.
  for (uint32_t start = 0; start < 8; ++start) {
    const uint32_t n = 504 - start;
    std::fill(dst.begin(), dst.end(), 0);
    CopyRow(&src[start], &dst[0], n);
    ClearMmxState();
    ASSERT_TRUE(std::equal(dst.begin(), dst.begin() + n, src.begin() + start)) << start;
    ASSERT_TRUE(std::all_of(dst.begin() + n, dst.end(), [](uint8_t b) { return b == 0; }));
  }
}

// One placement of the three rows: each input ends (or starts) at a no-access page with just
// the readable memory the kernels are promised, and is read-only; the output has marker
// bytes on the side away from its guard page.
struct Placement {
  GuardedBuffer::Placement inputs;
  GuardedBuffer::Placement output;
};

const size_t kMarkerBytes = 16;
const uint8_t kMarker = 0xC3;

// An input row of n samples starting `misalign` bytes into its buffer: against a trailing
// guard, the readable memory then ends exactly at the end of the group holding the last
// sample, as far as the kernels may read.
size_t GuardedRowBytes(uint32_t n, uint32_t misalign) { return RoundUpToGroup(n) + misalign; }

void CheckOneLength(const Kernel& kernel, uint32_t n, uint32_t misalign, Placement where,
                    std::mt19937& rng) {
  GuardedBuffer upperBuf(GuardedRowBytes(n, misalign), where.inputs);
  GuardedBuffer lowerBuf(GuardedRowBytes(n, misalign), where.inputs);
  uint8_t* upper = upperBuf.data() + misalign;
  uint8_t* lower = lowerBuf.data() + misalign;
  // Bytes past the row take random values too: they may be read but must not matter.
  for (size_t i = 0; i < upperBuf.size(); ++i) {
    upperBuf.data()[i] = static_cast<uint8_t>(rng());
    lowerBuf.data()[i] = static_cast<uint8_t>(rng());
  }
  const std::vector<uint8_t> upperCopy(upperBuf.data(), upperBuf.data() + upperBuf.size());
  const std::vector<uint8_t> lowerCopy(lowerBuf.data(), lowerBuf.data() + lowerBuf.size());
  upperBuf.MakeReadOnly();
  lowerBuf.MakeReadOnly();

  GuardedBuffer outBuf(n + kMarkerBytes, where.output);
  std::fill(outBuf.data(), outBuf.data() + outBuf.size(), kMarker);
  uint8_t* out = outBuf.data() + (where.output == GuardedBuffer::kGuardAfter ? kMarkerBytes : 0);

  kernel.Run(upper, lower, out, n);

  for (uint32_t i = 0; i < n; ++i) {
    ASSERT_EQ(out[i], ref::VerticalBlend(upper[i], lower[i], kernel.weight))
        << kernel.name << " length " << n << " byte " << i;
  }
  const uint8_t* markers = where.output == GuardedBuffer::kGuardAfter ? outBuf.data() : out + n;
  for (size_t i = 0; i < kMarkerBytes; ++i) {
    ASSERT_EQ(markers[i], kMarker) << kernel.name << " length " << n << " wrote outside";
  }
  ASSERT_TRUE(std::equal(upperCopy.begin(), upperCopy.end(), upperBuf.data()));
  ASSERT_TRUE(std::equal(lowerCopy.begin(), lowerCopy.end(), lowerBuf.data()));
}

// A kernel reads each input up to the end of the group holding its last sample and no
// further, nothing before it, and writes exactly n bytes. A read past the promise faults on
// the guard page; a write outside the row faults or changes a marker.
TEST(RowKernels, ReadAndWriteOnlyWhatTheyArePromised) {
  std::vector<uint32_t> lengths = {0, 1, 5, 7, 8, 9, 31, 32, 33, 39, 40, 41, 63, 64, 65};
  std::mt19937 rng(5);
  for (int i = 0, extra = CaseCount(300); i < extra; ++i) {
    lengths.push_back(std::uniform_int_distribution<uint32_t>(0, i % 4 ? 300 : 5000)(rng));
  }
  const Placement placements[] = {
      {GuardedBuffer::kGuardAfter, GuardedBuffer::kGuardAfter},
      {GuardedBuffer::kGuardBefore, GuardedBuffer::kGuardBefore},
  };
  for (uint32_t n : lengths) {
    for (const Kernel& kernel : kKernels) {
      for (const Placement& where : placements) {
        // Before a leading guard the row must start on the page; otherwise any offset.
        const uint32_t misalign = where.inputs == GuardedBuffer::kGuardBefore ? 0 : rng() % 8;
        CheckOneLength(kernel, n, misalign, where, rng);
        if (HasFatalFailure()) return;
      }
    }
  }
}

// In the scratch block the three row buffers leave room after them for the whole-group reads:
// the blend of the current and next buffers into the blend buffer, and the copies out of
// the blend and current buffers, stay inside a block of ScratchBytes that ends at a guard.
// Real blocks come from the heap on 8-byte boundaries; a block that ends at a page is on one
// exactly when its size is a multiple of 8, so the arithmetic covers every start in the group.
TEST(RowKernels, WholeGroupReadsStayInsideTheScratchBlock) {
  for (uint32_t width = 1; width <= 4096; ++width) {
    for (uint32_t height : {1u, 2u, width / 2 + 1, width, width + 1}) {
      const uint32_t bytes = static_cast<uint32_t>(ScratchBytes(width, height));
      for (uintptr_t start = 0; start < 8; ++start) {
        uint8_t* base = reinterpret_cast<uint8_t*>(uintptr_t{0x10000} + start);
        RowBuffers rows = LayOutRowBuffers(base, width);
        for (uint8_t* row : {rows.current, rows.next, rows.blend}) {
          ASSERT_GE(row, base);
          ASSERT_LE(row + RoundUpToGroup(width), base + bytes)
              << "width " << width << " height " << height << " block start " << start << " mod 8";
        }
      }
    }
  }
  std::vector<uint8_t> out(2000);
  for (uint32_t width = 1; width <= 600; ++width) {
    for (uint32_t height : {1u, width}) {
      GuardedBuffer block(ScratchBytes(width, height));
      std::fill(block.data(), block.data() + block.size(), 0x77);
      RowBuffers rows = LayOutRowBuffers(block.data(), width);
      for (const Kernel& blend : kBlends) {
        blend.fn(rows.current, rows.next, rows.blend, width);
        CopyRow(rows.blend, out.data(), width);
        CopyRow(rows.current, out.data(), width);
        CopyRow(rows.next, out.data(), width);
      }
      ClearMmxState();
    }
  }
}

// The blends leave clearing the MMX state to the vertical pass, which does it once per plane
// (on x86-64 they use none).
// (CopyRow is left out: it moves data without arithmetic, and the compiler may do that
// through general registers, in which case it never touches the MMX state at all.)
TEST(RowKernels, BlendsLeaveTheMmxStateToTheirCaller) {
  ASSERT_EQ(X87TagWord(), 0xFFFF);
  DirtyMmxState();
  ASSERT_NE(X87TagWord(), 0xFFFF) << "the tag word probe does not see MMX use";
  ClearMmxState();
  ASSERT_EQ(X87TagWord(), 0xFFFF);

  uint8_t upper[40] = {1, 2, 3}, lower[40] = {4, 5, 6}, out[40];
  for (const Kernel& blend : kBlends) {
    blend.fn(upper, lower, out, 33);
#if defined(__x86_64__)
    // GCC carries __m64 arithmetic out in SSE registers there: the MMX state stays clear.
    EXPECT_EQ(X87TagWord(), 0xFFFF) << blend.name << " left MMX state in use";
#else
    EXPECT_NE(X87TagWord(), 0xFFFF) << blend.name << " cleared the MMX state";
#endif
    ClearMmxState();
  }
}

}  // namespace
