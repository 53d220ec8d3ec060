// The vertical driver, linked here against stand-ins for the row routine and the MMX
// kernels that log every call: which source rows are scaled into which buffer, which blends
// are made, which buffer is copied to which destination row. The stand-ins also move data
// (a routine run writes a pattern that names its source row, a blend blends it with the
// reference arithmetic), so the destination shows whether the buffers' roles were kept
// straight through the exchanges.
#include "vertical/row_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/case_count.h"
#include "support/reference_model.h"
#include "support/x87_state.h"
#include "vertical/row_kernels.h"
#include "vertical/run_row_routine.h"

using namespace kaldrix;

namespace {

// What one call of the driver is given, and what the stand-ins saw.
struct Session {
  const uint8_t* src = nullptr;
  int32_t srcStride = 0;
  uint8_t* dst = nullptr;
  int32_t dstStride = 0;
  int32_t rowCount = 0;
  uint8_t* buffers[3] = {};  // current, next, blend as handed over: A, B, C
  const uint8_t* routine = nullptr;
  uint32_t length = 0;

  std::vector<std::string> log;
  std::vector<int> scaledRows;  // source rows, in the order the routine ran on them
  int blends = 0;
  std::vector<int> copiedRows;  // destination rows, in the order they were copied to
  std::vector<uint16_t> tagWordsAfterFirstKernel;
  bool kernelRan = false;
};

Session* session = nullptr;

uint8_t Pattern(int sourceRow, uint32_t k) {
  return static_cast<uint8_t>(sourceRow * 131 + k * 7 + 1);
}

std::string BufferName(const uint8_t* p) {
  for (int k = 0; k < 3; ++k) {
    if (p == session->buffers[k]) return std::string(1, static_cast<char>('A' + k));
  }
  return "?";
}

// The driver must not clear the MMX state between kernels, only once at the end. Each
// stand-in notes the x87 tag word on entry, before its own logging can touch the x87
// registers (sanitizer runtimes do), and leaves the state in use on exit as a real kernel
// would; the routine's stand-in passes the state through unchanged. Between two
// stand-ins only the driver runs.
class MmxStateProbe {
 public:
  explicit MmxStateProbe(bool kernel) : kernel_(kernel), entryTag_(X87TagWord()) {
    if (session->kernelRan) session->tagWordsAfterFirstKernel.push_back(entryTag_);
  }
  ~MmxStateProbe() {
    if (kernel_) session->kernelRan = true;
    if (kernel_ || entryTag_ != 0xFFFF) DirtyMmxState();
  }

 private:
  bool kernel_;
  uint16_t entryTag_;
};

void LogBlend(const char* name, uint32_t weight, const uint8_t* upper, const uint8_t* lower,
              uint8_t* out, uint32_t n) {
  MmxStateProbe probe(true);
  session->log.push_back(std::string(name) + " " + BufferName(upper) + BufferName(lower) + ">" +
                         BufferName(out));
  ++session->blends;
  EXPECT_EQ(n, session->length) << name;
  for (uint32_t i = 0; i < n; ++i) out[i] = ref::VerticalBlend(upper[i], lower[i], weight);
}

}  // namespace

// The stand-ins take the places of the library's own, which live in its namespace.
namespace kaldrix {

extern "C" void RunRowRoutine(const uint8_t* srcRow, uint8_t* dstRow, const uint8_t* routine) {
  MmxStateProbe probe(false);
  EXPECT_EQ(routine, session->routine);
  const ptrdiff_t offset = srcRow - session->src;
  EXPECT_EQ(offset % session->srcStride, 0) << "not the start of a source row";
  const int row = static_cast<int>(offset / session->srcStride);
  session->log.push_back("run " + std::to_string(row) + ">" + BufferName(dstRow));
  session->scaledRows.push_back(row);
  for (uint32_t k = 0; k < session->length; ++k) dstRow[k] = Pattern(row, k);
}

void BlendQuarter(const uint8_t* upper, const uint8_t* lower, uint8_t* out, uint32_t n) {
  LogBlend("quarter", 1, upper, lower, out, n);
}
void BlendHalf(const uint8_t* upper, const uint8_t* lower, uint8_t* out, uint32_t n) {
  LogBlend("half", 2, upper, lower, out, n);
}

void CopyRow(const uint8_t* src, uint8_t* dst, uint32_t n) {
  MmxStateProbe probe(true);
  const ptrdiff_t offset = dst - session->dst;
  EXPECT_EQ(offset % session->dstStride, 0) << "not the start of a destination row";
  const int row = static_cast<int>(offset / session->dstStride);
  session->log.push_back("copy " + BufferName(src) + ">" + std::to_string(row));
  session->copiedRows.push_back(row);
  EXPECT_EQ(n, session->length) << "CopyRow";
  std::copy(src, src + n, dst);
}

}  // namespace kaldrix

namespace {

const uint8_t kRoutine[1] = {0xC3};
const uint8_t kGap = 0xEE;

// Runs the driver over a plane of srcRows source rows and dstRows destination rows, rows of
// `width` samples, with the row table of the reference model.
struct DriverRun {
  Session s;
  std::vector<uint8_t> src, dst, a, b, c;
  int32_t result = 0;

  DriverRun(int srcRows, int dstRows, uint32_t width, int32_t srcStride, int32_t dstStride) {
    src.assign(static_cast<size_t>(srcStride) * srcRows, 0);
    dst.assign(static_cast<size_t>(dstStride) * dstRows, kGap);
    a.assign(width + 8, 0);
    b.assign(width + 8, 0);
    c.assign(width + 8, 0);
    s.src = src.data();
    s.srcStride = srcStride;
    s.dst = dst.data();
    s.dstStride = dstStride;
    s.rowCount = dstRows;
    s.buffers[0] = a.data();
    s.buffers[1] = b.data();
    s.buffers[2] = c.data();
    s.routine = kRoutine;
    s.length = width;
    const std::vector<uint32_t> table = ref::PackedTaps(srcRows, dstRows, srcStride);
    session = &s;
    ClearMmxState();
    result = ScalePlaneRows(src.data(), dst.data(), a.data(), b.data(), c.data(),
                            static_cast<int32_t>(width), dstRows, srcStride, dstStride,
                            table.data(), kRoutine);
    s.tagWordsAfterFirstKernel.push_back(X87TagWord());
    ClearMmxState();
    session = nullptr;
  }

  // The log cut after each copy: one line per destination row.
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    std::string line;
    for (const std::string& entry : s.log) {
      line += (line.empty() ? "" : ", ") + entry;
      if (entry.compare(0, 5, "copy ") == 0) {
        rows.push_back(line);
        line.clear();
      }
    }
    if (!line.empty()) rows.push_back(line + " (no copy)");
    return rows;
  }
};

struct Example {
  int srcRows, dstRows;
  std::vector<std::string> rows;  // per destination row, what the driver does
};

// The buffers as handed over are A (current), B (next) and C (blend); an exchange shows as
// a row that takes over B (or back A) without a run.
const Example kExamples[] = {
    {3,
     8,
     {"run 0>A, copy A>0", "run 1>B, quarter AB>C, copy C>1", "quarter BA>C, copy C>2", "copy B>3",
      "run 2>A, half BA>C, copy C>4", "quarter AB>C, copy C>5", "copy A>6", "copy A>7"}},
    {2,
     16,
     {"run 0>A, copy A>0", "copy A>1", "run 1>B, quarter AB>C, copy C>2", "copy C>3",
      "half AB>C, copy C>4", "copy C>5", "quarter BA>C, copy C>6", "copy C>7", "copy B>8",
      "copy B>9", "copy B>10", "copy B>11", "copy B>12", "copy B>13", "copy B>14", "copy B>15"}},
    {5,
     4,
     {"run 0>A, copy A>0", "run 1>A, run 2>B, quarter AB>C, copy C>1",
      "run 3>A, half BA>C, copy C>2", "run 4>B, quarter BA>C, copy C>3"}},
    {10,
     3,
     {"run 0>A, copy A>0", "run 3>A, run 4>B, quarter AB>C, copy C>1",
      "run 6>A, run 7>B, half AB>C, copy C>2"}},
    {4, 4, {"run 0>A, copy A>0", "run 1>A, copy A>1", "run 2>A, copy A>2", "run 3>A, copy A>3"}},
    {1, 5, {"run 0>A, copy A>0", "copy A>1", "copy A>2", "copy A>3", "copy A>4"}},
    {7, 1, {"run 0>A, copy A>0"}},
};

std::string Join(const std::vector<std::string>& rows) {
  std::ostringstream out;
  for (size_t j = 0; j < rows.size(); ++j) out << "  row " << j << ": " << rows[j] << "\n";
  return out.str();
}

TEST(RowDriver, WorkedExamples) {
  for (const Example& e : kExamples) {
    SCOPED_TRACE(std::to_string(e.srcRows) + " source rows to " + std::to_string(e.dstRows));
    const DriverRun run(e.srcRows, e.dstRows, 13, 13, 13);
    EXPECT_EQ(Join(run.Rows()), Join(e.rows));
    EXPECT_EQ(run.result, e.dstRows);
    // Each call starts afresh, with no row cached and the buffers in the order given.
    const DriverRun again(e.srcRows, e.dstRows, 13, 13, 13);
    EXPECT_EQ(again.s.log, run.s.log);
  }
}

// The rows the driver must have scaled, and the blends it must make: a blend only where the
// tap changes, since equal taps are adjacent and reuse the blend buffer.
struct Expected {
  std::set<int> rows;
  int blends = 0;
};

Expected ExpectedWork(int srcRows, int dstRows) {
  Expected e;
  const std::vector<ref::Tap> taps = ref::Taps(srcRows, dstRows);
  for (int j = 0; j < dstRows; ++j) {
    e.rows.insert(static_cast<int>(taps[j].index));
    if (taps[j].weight == 0) continue;
    e.rows.insert(static_cast<int>(taps[j].index) + 1);
    const bool sameAsBefore =
        j > 0 && taps[j - 1].index == taps[j].index && taps[j - 1].weight == taps[j].weight;
    if (!sameAsBefore) ++e.blends;
  }
  return e;
}

// Random plane heights, widths and strides wider than the row: every needed source row is
// scaled exactly once and in order, the minimum of blends is made, every destination row is
// copied once, in order, at its own offset, the gaps between rows stay untouched and each
// row holds the blend of the right source rows. The MMX state is cleared once, at the end.
TEST(RowDriver, RandomPlanesScaleEachRowOnceAndWriteEachDestinationRowOnce) {
  std::mt19937 rng(11);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int iter = 0, cases = CaseCount(2000); iter < cases; ++iter) {
    const int srcRows = pick(1, 300), dstRows = pick(1, 300);
    const uint32_t width = static_cast<uint32_t>(pick(1, 40));
    const int32_t srcStride = pick(1, 50);
    const int32_t dstStride = static_cast<int32_t>(width) + pick(0, 1) * pick(1, 9);
    SCOPED_TRACE(std::to_string(srcRows) + " rows to " + std::to_string(dstRows) + ", width " +
                 std::to_string(width) + ", strides " + std::to_string(srcStride) + " and " +
                 std::to_string(dstStride));
    const DriverRun run(srcRows, dstRows, width, srcStride, dstStride);
    const Expected expected = ExpectedWork(srcRows, dstRows);
    ASSERT_EQ(run.result, dstRows);

    std::vector<int> sorted(expected.rows.begin(), expected.rows.end());
    ASSERT_EQ(run.s.scaledRows, sorted) << "source rows scaled, in order";
    ASSERT_EQ(run.s.blends, expected.blends);
    std::vector<int> order(dstRows);
    for (int j = 0; j < dstRows; ++j) order[j] = j;
    ASSERT_EQ(run.s.copiedRows, order) << "destination rows copied";

    const std::vector<ref::Tap> taps = ref::Taps(srcRows, dstRows);
    for (int j = 0; j < dstRows; ++j) {
      const uint8_t* row = run.dst.data() + static_cast<size_t>(j) * dstStride;
      for (uint32_t k = 0; k < width; ++k) {
        const int upper = static_cast<int>(taps[j].index);
        const uint8_t want =
            taps[j].weight == 0
                ? Pattern(upper, k)
                : ref::VerticalBlend(Pattern(upper, k), Pattern(upper + 1, k), taps[j].weight);
        ASSERT_EQ(row[k], want) << "destination row " << j << " sample " << k;
      }
      for (int32_t k = static_cast<int32_t>(width); k < dstStride; ++k) {
        ASSERT_EQ(row[k], kGap) << "gap after destination row " << j;
      }
    }

    const std::vector<uint16_t>& tags = run.s.tagWordsAfterFirstKernel;
    for (size_t i = 0; i + 1 < tags.size(); ++i) {
      ASSERT_NE(tags[i], 0xFFFF) << "MMX state cleared before kernel call " << i + 2;
    }
    ASSERT_EQ(tags.back(), 0xFFFF) << "MMX state left in use after the plane";
  }
}

}  // namespace
