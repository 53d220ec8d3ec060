// Generated row routines: the worked routines instruction by instruction, then thousands of
// random geometries read back into the 42 forms, held to the code-buffer bound, and run
// natively between no-access pages against the plain reference of the horizontal pass.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "codegen/code_bound.h"
#include "codegen/row_generator.h"
#include "executable_code.h"
#include "fault_note.h"
#include "form_listing.h"
#include "routine_call.h"
#include "support/case_count.h"
#include "support/checked_call.h"
#include "support/guarded_buffer.h"
#include "support/reference_model.h"
#include "tables/tap_table.h"
#include "vertical/run_row_routine.h"
#ifdef KALDRIX_HAVE_ZYDIS
#include "zydis_listing.h"
#endif

using namespace kaldrix;

namespace {

const uint8_t kCodeMarker = 0xCC;

// Index of the first of n bytes that is not `value`, or n.
size_t FirstNotEqual(const uint8_t* p, size_t n, uint8_t value) {
  return static_cast<size_t>(std::find_if(p, p + n, [&](uint8_t b) { return b != value; }) - p);
}

std::vector<TapEntry> Columns(int srcWidth, int dstWidth) {
  return ref::PackedTaps(srcWidth, dstWidth, 1);
}

struct Routine {
  std::vector<uint8_t> bytes;
  std::vector<Insn> listing;
};

// Reads code back with both readers, which must agree.
void ReadBack(const std::vector<uint8_t>& bytes, std::vector<Insn>* listing) {
  std::string error;
  ASSERT_TRUE(DecodeByForms(bytes.data(), bytes.size(), listing, &error)) << error;
#ifdef KALDRIX_HAVE_ZYDIS
  std::vector<Insn> zydis;
  ASSERT_TRUE(DisassembleWithZydis(bytes.data(), bytes.size(), &zydis, &error)) << error;
  ASSERT_EQ(zydis, *listing) << "Zydis:\n"
                             << FormatListing(zydis) << "forms:\n"
                             << FormatListing(*listing);
#endif
  ASSERT_FALSE(listing->empty());
  EXPECT_EQ(listing->back().form, kRetForm);
  for (size_t i = 0; i + 1 < listing->size(); ++i) ASSERT_NE((*listing)[i].form, kRetForm) << i;
}

// Generates into a buffer that ends at a no-access page some way past CodeBufferBytes
// (dstWidth): a routine over the bound fails by name, a runaway one faults.
void Generate(const std::vector<TapEntry>& columns, Routine* r) {
  const int32_t dstWidth = static_cast<int32_t>(columns.size());
  const size_t bound = static_cast<size_t>(CodeBufferBytes(static_cast<uint32_t>(dstWidth)));
  const size_t room = bound + 4096;
  GuardedBuffer code(room);
  memset(code.data(), kCodeMarker, room);
  const int32_t length = GenerateRowRoutine(dstWidth, columns.data(), code.data());
  ASSERT_GT(length, 0);
  ASSERT_LE(static_cast<size_t>(length), bound) << "longer than the code buffer";
  const size_t rest = room - static_cast<size_t>(length);
  ASSERT_EQ(FirstNotEqual(code.data() + length, rest, kCodeMarker), rest)
      << "written past the routine's end";
  r->bytes.assign(code.data(), code.data() + length);
  ReadBack(r->bytes, &r->listing);
}

// Walks the listing as the processor would move esi and edi, and checks every access:
// loads inside the source row, each destination byte stored exactly once, both pointers
// back where they started at the ret.
void CheckAccesses(const std::vector<Insn>& listing, int srcWidth, int dstWidth) {
  int64_t esi = 0, edi = 0;
  std::vector<int> stores(static_cast<size_t>(dstWidth), 0);
  for (const Insn& i : listing) {
    int loadSize = 0, storeSize = 0;
    switch (i.form) {
      case kLeaEsi:
        esi += i.disp;
        break;
      case kLeaEdi:
        edi += i.disp;
        break;
      case kMovAlSrc:
      case kMovAhSrc:
      case kMovClSrc:
      case kMovChSrc:
      case kMovDlSrc:
      case kMovDhSrc:
      case kMovBlSrc:
      case kMovBhSrc:
        loadSize = 1;
        break;
      case kMovzxEcxSrc:
      case kMovzxEdxSrc:
      case kMovzxEbxSrc:
        loadSize = 2;
        break;
      case kMovEcxSrc:
      case kMovEdxSrc:
        loadSize = 4;
        break;
      case kMovDstAl:
        storeSize = 1;
        break;
      case kMovDstEcx:
      case kMovDstEdx:
        storeSize = 4;
        break;
      default:
        break;
    }
    if (loadSize) {
      const int64_t first = esi + i.disp;
      if (first < 0 || first + loadSize > srcWidth)
        FAIL() << FormatInsn(i) << " reads outside the row at " << first;
    }
    if (storeSize) {
      // Stores keep the one-byte displacement: the destination rebase sees to it.
      if (i.longDisp || i.disp < 0 || i.disp > 126) ADD_FAILURE() << FormatInsn(i);
      for (int k = 0; k < storeSize; ++k) {
        const int64_t at = edi + i.disp + k;
        if (at < 0 || at >= dstWidth) FAIL() << FormatInsn(i) << " writes outside the row";
        ++stores[static_cast<size_t>(at)];
      }
    }
  }
  EXPECT_EQ(esi, 0);
  EXPECT_EQ(edi, 0);
  for (int j = 0; j < dstWidth; ++j)
    if (stores[static_cast<size_t>(j)] != 1)
      FAIL() << "column " << j << " stored " << stores[j] << " times";
}

const size_t kLead = 16, kTrail = 16;
const uint8_t kDstMarker = 0xA5;

// Runs the routine on src twice: directly through the checked call, and through
// RunRowRoutine under the checked call.
// The row is pre-filled with 0x00 once and 0xFF once, so a byte left unwritten cannot
// pass for a written one; markers on both sides must survive.
void RunAndCompare(const uint8_t* routine, const uint8_t* src, int dstWidth,
                   const std::vector<uint8_t>& expected, uint32_t seed) {
  GuardedBuffer dst(kLead + static_cast<size_t>(dstWidth) + kTrail);
  uint8_t* row = dst.data() + kLead;
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "direct call" : "through RunRowRoutine");
    memset(dst.data(), kDstMarker, dst.size());
    memset(row, pass == 0 ? 0x00 : 0xFF, static_cast<size_t>(dstWidth));
    if (pass == 0) {
      CheckedRegisters regs = {};
      regs.ebxIn = seed * 2654435761u;
      regs.ebpIn = ~seed;
      regs.eaxIn = seed * 40503u + 0x1234567u;
      CheckedRowRoutineCall(routine, src, row, &regs);
      ExpectRoutineKeptRegisters(regs, src, row);
    } else {
      // RunRowRoutine keeps every callee-saved register of its C caller.
      const SavedRegisters in = SeedRegisters(seed);
      SavedRegisters out{};
      CallChecked(&RunRowRoutine, in, &out, src, row, routine);
      EXPECT_TRUE(SameRegisters(in, out));
    }
    ASSERT_EQ(FirstNotEqual(dst.data(), kLead, kDstMarker), kLead) << "written before the row";
    ASSERT_EQ(FirstNotEqual(row + dstWidth, kTrail, kDstMarker), kTrail) << "written past the row";
    ASSERT_EQ(std::vector<uint8_t>(row, row + dstWidth), expected);
  }
}

// A read-only source row of the given bytes, against a no-access page after its last byte
// or before its first.
struct SourceRow {
  GuardedBuffer buffer;
  SourceRow(const std::vector<uint8_t>& samples, GuardedBuffer::Placement placement)
      : buffer(samples.size(), placement) {
    memcpy(buffer.data(), samples.data(), samples.size());
    buffer.MakeReadOnly();
  }
  const uint8_t* data() const { return buffer.data(); }
};

std::vector<Insn> Listing(const std::vector<Step>& steps) {
  std::vector<Insn> out;
  std::string error;
  const std::vector<uint8_t> bytes = Assemble(steps);
  EXPECT_TRUE(DecodeByForms(bytes.data(), bytes.size(), &out, &error)) << error;
  return out;
}

// The two instructions that move esi and edi back, and ret.
void AppendEpilogue(std::vector<Step>* s, int32_t src, int32_t dst) {
  s->push_back({"lea esi, [esi + disp]", src});
  s->push_back({"lea edi, [edi + disp]", dst});
  s->push_back({"ret"});
}

std::vector<Step> Identity8() {
  std::vector<Step> s = {{"mov ecx, dword ptr [esi + disp]", 0},
                         {"mov edx, dword ptr [esi + disp]", 4},
                         {"mov dword ptr [edi + disp], ecx", 0},
                         {"mov dword ptr [edi + disp], edx", 4}};
  AppendEpilogue(&s, 0, 0);
  return s;
}

std::vector<Step> Ten2Twelve() {
  std::vector<Step> s = {
      // First half.
      {"movzx ebx, word ptr [esi + disp]", 1},
      {"xor ecx, ecx"},
      {"mov cl, byte ptr [esi + disp]", 0},
      {"mov ch, cl"},
      {"mov al, ch"},
      {"mov ah, byte ptr [esi + disp]", 1},
      {"add al, ah"},
      {"rcr al, 1"},
      {"add al, ah"},
      {"rcr al, 1"},
      {"mov ch, al"},
      {"mov al, bl"},
      {"mov ah, byte ptr [esi + disp]", 2},
      {"add al, ah"},
      {"rcr al, 1"},
      {"mov bl, al"},
      {"mov al, bh"},
      {"mov ah, byte ptr [esi + disp]", 3},
      {"add al, ah"},
      {"rcr al, 1"},
      {"mov bh, al"},
      {"shl ebx, 0x10"},
      {"or ecx, ebx"},
      {"mov dword ptr [edi + disp], ecx", 0},
      // Second half.
      {"movzx edx, word ptr [esi + disp]", 3},
      {"mov bl, byte ptr [esi + disp]", 5},
      {"mov bh, bl"},
      {"mov al, dl"},
      {"mov ah, byte ptr [esi + disp]", 4},
      {"add ah, al"},
      {"rcr ah, 1"},
      {"add al, ah"},
      {"rcr al, 1"},
      {"mov dl, al"},
      {"mov al, bh"},
      {"mov ah, byte ptr [esi + disp]", 6},
      {"add al, ah"},
      {"rcr al, 1"},
      {"add al, ah"},
      {"rcr al, 1"},
      {"mov bh, al"},
      {"shl ebx, 0x10"},
      {"or edx, ebx"},
      {"mov dword ptr [edi + disp], edx", 4},
  };
  for (int k = 0; k < 4; ++k) {
    s.push_back({"mov al, byte ptr [esi + disp]", 6 + k});
    s.push_back({"mov byte ptr [edi + disp], al", 8 + k});
  }
  AppendEpilogue(&s, 0, 0);
  return s;
}

std::vector<Step> Three2Five() {
  std::vector<Step> s;
  const int32_t src[] = {0, 0, 1, 1, 2};
  for (int k = 0; k < 5; ++k) {
    s.push_back({"mov al, byte ptr [esi + disp]", src[k]});
    s.push_back({"mov byte ptr [edi + disp], al", k});
  }
  AppendEpilogue(&s, 0, 0);
  return s;
}

std::vector<Step> One2Eight() {
  std::vector<Step> s = {
      {"xor ecx, ecx"}, {"mov cl, byte ptr [esi + disp]", 0},
      {"mov ch, cl"},   {"mov bl, byte ptr [esi + disp]", 0},
      {"mov bh, bl"},   {"shl ebx, 0x10"},
      {"or ecx, ebx"},  {"mov dword ptr [edi + disp], ecx", 0},
      {"xor edx, edx"}, {"mov dl, byte ptr [esi + disp]", 0},
      {"mov dh, dl"},   {"mov bl, byte ptr [esi + disp]", 0},
      {"mov bh, bl"},   {"shl ebx, 0x10"},
      {"or edx, ebx"},  {"mov dword ptr [edi + disp], edx", 4},
  };
  AppendEpilogue(&s, 0, 0);
  return s;
}

// 1000 to 9: columns (0,0) (111,0) (222,0) (333,1) (444,1) (555,2) (666,2) (777,3) and the
// tail (888,3). The group spans 777 samples, so esi is rebased (by 0) and the loads past
// 127 take the long form.
std::vector<Step> Thousand2Nine() {
  std::vector<Step> s = {
      {"lea esi, [esi + disp]", 0},
      {"xor ecx, ecx"},
      {"mov cl, byte ptr [esi + disp]", 0},
      {"mov ch, byte ptr [esi + disp]", 111},
      {"mov bl, byte ptr [esi + disp]", 222},
      {"mov bh, byte ptr [esi + disp]", 333},
      {"mov al, bh"},
      {"mov ah, byte ptr [esi + disp]", 334},
      {"add ah, al"},
      {"rcr ah, 1"},
      {"add al, ah"},
      {"rcr al, 1"},
      {"mov bh, al"},
      {"shl ebx, 0x10"},
      {"or ecx, ebx"},
      {"mov dword ptr [edi + disp], ecx", 0},
      {"xor edx, edx"},
      {"mov dl, byte ptr [esi + disp]", 444},
      {"mov dh, byte ptr [esi + disp]", 555},
      {"mov bl, byte ptr [esi + disp]", 666},
      {"mov bh, byte ptr [esi + disp]", 777},
      {"mov al, dl"},
      {"mov ah, byte ptr [esi + disp]", 445},
      {"add ah, al"},
      {"rcr ah, 1"},
      {"add al, ah"},
      {"rcr al, 1"},
      {"mov dl, al"},
      {"mov al, dh"},
      {"mov ah, byte ptr [esi + disp]", 556},
      {"add al, ah"},
      {"rcr al, 1"},
      {"mov dh, al"},
      {"mov al, bl"},
      {"mov ah, byte ptr [esi + disp]", 667},
      {"add al, ah"},
      {"rcr al, 1"},
      {"mov bl, al"},
      {"mov al, bh"},
      {"mov ah, byte ptr [esi + disp]", 778},
      {"add al, ah"},
      {"rcr al, 1"},
      {"add al, ah"},
      {"rcr al, 1"},
      {"mov bh, al"},
      {"shl ebx, 0x10"},
      {"or edx, ebx"},
      {"mov dword ptr [edi + disp], edx", 4},
      {"mov al, byte ptr [esi + disp]", 888},
      {"mov byte ptr [edi + disp], al", 8},
  };
  AppendEpilogue(&s, 0, 0);
  return s;
}

// On x86-64 each lea takes REX.W: one byte more per lea the routine holds.
const bool kWideLea = kNativeMode == CodeMode::kX64;

TEST(RowRoutine, IdentityOfEightIsNineteenLiteralBytes) {
  Routine r;
  ASSERT_NO_FATAL_FAILURE(Generate(Columns(8, 8), &r));
  EXPECT_EQ(r.bytes,
            HexBytes(kWideLea ? "8B 4E 00 8B 56 04 89 4F 00 89 57 04 48 8D 76 00 48 8D 7F 00 C3"
                              : "8B 4E 00 8B 56 04 89 4F 00 89 57 04 8D 76 00 8D 7F 00 C3"));
}

TEST(RowRoutine, WorkedRoutinesInstructionByInstruction) {
  struct Case {
    int src, dst;
    std::vector<Step> steps;
    size_t length, leaCount;
  } const cases[] = {
      {8, 8, Identity8(), 19, 2}, {10, 12, Ten2Twelve(), 134, 2},     {3, 5, Three2Five(), 37, 2},
      {1, 8, One2Eight(), 47, 2}, {1000, 9, Thousand2Nine(), 163, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.src) + " to " + std::to_string(c.dst));
    Routine r;
    ASSERT_NO_FATAL_FAILURE(Generate(Columns(c.src, c.dst), &r));
    EXPECT_EQ(r.bytes.size(), c.length + (kWideLea ? c.leaCount : 0));
    EXPECT_EQ(r.bytes, Assemble(c.steps));
    EXPECT_EQ(r.listing, Listing(c.steps)) << "generated:\n" << FormatListing(r.listing);
  }
}

// Lengths of reductions whose routines outgrow sixteen bytes per destination column.
TEST(RowRoutine, ReductionLengths) {
  struct Case {
    int src, dst;
    size_t length, leaCount;
  } const cases[] = {{15, 8, 129, 2}, {33, 16, 259, 2}, {198, 8, 148, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.src) + " to " + std::to_string(c.dst));
    Routine r;
    ASSERT_NO_FATAL_FAILURE(Generate(Columns(c.src, c.dst), &r));
    EXPECT_EQ(r.bytes.size(), c.length + (kWideLea ? c.leaCount : 0));
    EXPECT_GT(r.bytes.size(), 16u * c.dst);
    CheckAccesses(r.listing, c.src, c.dst);
  }
}

TEST(RowRoutine, NoColumnsIsTheEpilogueAlone) {
  uint8_t code[16];
  memset(code, kCodeMarker, sizeof code);
  if (kWideLea) {
    EXPECT_EQ(GenerateRowRoutine(0, nullptr, code), 9);
    EXPECT_EQ(std::vector<uint8_t>(code, code + 10), HexBytes("48 8D 76 00 48 8D 7F 00 C3 CC"));
  } else {
    EXPECT_EQ(GenerateRowRoutine(0, nullptr, code), 7);
    EXPECT_EQ(std::vector<uint8_t>(code, code + 8), HexBytes("8D 76 00 8D 7F 00 C3 CC"));
  }
}

// The worked rows: the weights of the tail columns are not applied.
TEST(RowRoutine, WorkedRowsRunNatively) {
  struct Case {
    int dst;
    std::vector<uint8_t> src, out;
  } const cases[] = {
      {8, {200, 255}, {200, 213, 227, 241, 255, 255, 255, 255}},
      {12,
       {10, 21, 200, 255, 0, 255, 30, 31, 7, 9},
       {10, 18, 110, 227, 191, 0, 255, 86, 30, 31, 7, 9}},
      {8, {77}, {77, 77, 77, 77, 77, 77, 77, 77}},
      {5, {1, 2, 3}, {1, 1, 2, 2, 3}},
  };
  for (const Case& c : cases) {
    const int sw = static_cast<int>(c.src.size());
    SCOPED_TRACE(std::to_string(sw) + " to " + std::to_string(c.dst));
    Routine r;
    ASSERT_NO_FATAL_FAILURE(Generate(Columns(sw, c.dst), &r));
    ExecutableCode code(r.bytes);
    SourceRow src(c.src, GuardedBuffer::kGuardAfter);
    RunAndCompare(code.get(), src.data(), c.dst, c.out, 1);
  }
}

std::vector<Insn> Rebases(const std::vector<Insn>& listing, std::vector<int>* storesBefore) {
  std::vector<Insn> leas;
  int stores = 0;
  for (const Insn& i : listing) {
    if (i.form == kLeaEsi || i.form == kLeaEdi) {
      leas.push_back(i);
      storesBefore->push_back(stores);
    }
    if (i.form == kMovDstEcx || i.form == kMovDstEdx) ++stores;
  }
  return leas;
}

// 300 to 300: both pointers move on by 120 before groups 15 and 30 (after 30 and 60
// dword stores) and back by 240 at the end, in the long form. Group 14 starts 112
// columns past the destination base and leaves it; group 15 starts 120 past and moves it.
TEST(RowRoutine, RebasesOfAnIdentityOf300) {
  Routine r;
  ASSERT_NO_FATAL_FAILURE(Generate(Columns(300, 300), &r));
  std::vector<int> storesBefore;
  const std::vector<Insn> leas = Rebases(r.listing, &storesBefore);
  const std::vector<Insn> want = Listing({{"lea esi, [esi + disp]", 120},
                                          {"lea edi, [edi + disp]", 120},
                                          {"lea esi, [esi + disp]", 120},
                                          {"lea edi, [edi + disp]", 120},
                                          {"lea esi, [esi + disp]", -240},
                                          {"lea edi, [edi + disp]", -240}});
  EXPECT_EQ(leas, want) << FormatListing(leas);
  EXPECT_EQ(storesBefore, (std::vector<int>{30, 30, 60, 60, 74, 74}));
  int maxGroupStore = -1;
  for (const Insn& i : r.listing)
    if (i.form == kMovDstEcx || i.form == kMovDstEdx)
      maxGroupStore = std::max(maxGroupStore, i.disp);
  EXPECT_EQ(maxGroupStore, 116);
  CheckAccesses(r.listing, 300, 300);
}

// The source rebase looks at the group's last column against the base: 120 past it leaves
// the base, 121 moves it to the group's first column.
TEST(RowRoutine, SourceRebaseThreshold) {
  for (uint32_t last : {120u, 121u}) {
    SCOPED_TRACE("last column at " + std::to_string(last));
    std::vector<TapEntry> columns = {3, 3, 3, 3, 3, 3, 3, last};
    Routine r;
    ASSERT_NO_FATAL_FAILURE(Generate(columns, &r));
    const bool moved = last == 121;
    EXPECT_EQ(r.listing.front().form == kLeaEsi, moved) << FormatListing(r.listing);
    if (moved) EXPECT_EQ(r.listing.front().disp, 3);
    // The upper byte of the second half is loaded relative to the base in force.
    bool found = false;
    for (const Insn& i : r.listing)
      if (i.form == kMovBhSrc) {
        EXPECT_EQ(i.disp, moved ? 118 : 120);
        found = true;
      }
    EXPECT_TRUE(found) << FormatListing(r.listing);
    CheckAccesses(r.listing, 122, 8);

    std::vector<uint8_t> samples(122);
    for (size_t k = 0; k < samples.size(); ++k) samples[k] = static_cast<uint8_t>(k * 7 + 1);
    SourceRow src(samples, GuardedBuffer::kGuardAfter);
    std::vector<uint8_t> want(7, samples[3]);
    want.push_back(samples[last]);
    ExecutableCode code(r.bytes);
    RunAndCompare(code.get(), src.data(), 8, want, last);
  }
}

struct Geometry {
  int src, dst;
};

// Mixes plain random sizes with the sizes where the routine changes shape: widths near
// multiples of 8 (groups against tail), groups spanning about 120 source samples (the
// source rebase), wide rows (several rebases, long epilogues), large reductions (long
// loads everywhere) and large enlargements (repeated samples, copies between registers).
Geometry PickGeometry(std::mt19937& rng) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto near = [&](int base) { return std::max(1, base + pick(-2, 2)); };
  switch (pick(0, 6)) {
    case 0:
      return {pick(1, 500), pick(1, 500)};
    case 1:
      return {near(8 * pick(1, 90)), near(8 * pick(1, 90))};
    case 2: {
      const int dst = near(8 * pick(1, 40));
      return {std::max(1, dst * 15 + pick(-dst, 2 * dst)), dst};
    }
    case 3:
      return {near(120 * pick(1, 8)), near(120 * pick(1, 8))};
    case 4: {
      const int dst = pick(1, 48);
      return {dst * pick(16, 1500) + pick(0, dst), dst};
    }
    case 5:
      return {pick(1, 24), pick(1, 600)};
    default: {
      const int dst = pick(1, 1000);
      return {std::max(1, dst + pick(-50, 50)), dst};
    }
  }
}

std::vector<uint8_t> RandomRow(std::mt19937& rng, int width) {
  std::vector<uint8_t> row(static_cast<size_t>(width));
  // Every fourth row only holds extremes, where a blend's sums carry into the ninth bit.
  const bool extremes = rng() % 4 == 0;
  uint32_t x = rng() | 1;
  for (uint8_t& b : row) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    b = extremes ? static_cast<uint8_t>((x & 1) ? 0xFF - (x >> 1 & 1) : (x >> 1 & 1))
                 : static_cast<uint8_t>(x >> 24);
  }
  return row;
}

TEST(RowRoutine, RandomGeometriesDecodeAndMatchReference) {
  std::mt19937 rng(20240611);
  for (int iter = 0, n = CaseCount(2000); iter < n; ++iter) {
    const Geometry g = PickGeometry(rng);
    SCOPED_TRACE(std::to_string(g.src) + " to " + std::to_string(g.dst) + ", case " +
                 std::to_string(iter));
    NoteCase("random geometry %d to %d, case %d", g.src, g.dst, iter);
    const std::vector<TapEntry> columns = Columns(g.src, g.dst);
    // The library's own table is the one its routines are generated from.
    std::vector<TapEntry> built(columns.size());
    BuildTapTable(g.src, g.dst, 1, built.data());
    ASSERT_EQ(built, columns) << "column tables differ";
    Routine r;
    ASSERT_NO_FATAL_FAILURE(Generate(columns, &r));
    ASSERT_NO_FATAL_FAILURE(CheckAccesses(r.listing, g.src, g.dst));
    if (HasFatalFailure()) return;

    const std::vector<uint8_t> samples = RandomRow(rng, g.src);
    std::vector<uint8_t> want(static_cast<size_t>(g.dst));
    ref::ScaleRow(samples.data(), g.src, g.dst, want.data());
    // The row against a no-access page after its last sample, or before its first.
    SourceRow src(samples, iter % 2 ? GuardedBuffer::kGuardBefore : GuardedBuffer::kGuardAfter);
    ExecutableCode code(r.bytes, static_cast<size_t>(iter % 16));
    ASSERT_NE(code.get(), nullptr);
    RunAndCompare(code.get(), src.data(), g.dst, want, static_cast<uint32_t>(rng()));
    if (HasFailure()) return;
  }
}

// The bound is what CodeBufferBytes promises for every source width. Over a sweep of
// destination widths with the sources that make routines longest (reductions by factors
// around and far beyond the 16 at which group loads go long), no routine exceeds it, and
// the longest come close, so the bound is not merely loose.
TEST(RowRoutine, CodeBufferBoundHoldsOverASweep) {
  double worstRatio = 0;
  int worstSrc = 0, worstDst = 0;
  // Under valgrind and qemu an evenly spaced sample of the widths.
  const int step = 200 / CaseCount(200);
  for (int dst = 1; dst <= 200; dst += step) {
    std::vector<int> sources;
    for (int s = 1; s <= 40; ++s) sources.push_back(s);
    for (int f :
         {2, 3, 7, 15, 16, 17, 31, 32, 33, 63, 64, 100, 127, 128, 129, 255, 256, 1000, 4000})
      for (int r : {0, 1, dst / 3, dst / 2, dst - 1}) sources.push_back(dst * f + r);
    uint64_t longest = 0;
    for (int src : sources) {
      const std::vector<TapEntry> columns = Columns(src, dst);
      const uint64_t bound = CodeBufferBytes(static_cast<uint32_t>(dst));
      std::vector<uint8_t> code(static_cast<size_t>(bound) + 64, kCodeMarker);
      const int32_t length = GenerateRowRoutine(dst, columns.data(), code.data());
      ASSERT_LE(static_cast<uint64_t>(length), bound) << src << " to " << dst;
      const size_t rest = code.size() - static_cast<size_t>(length);
      ASSERT_EQ(FirstNotEqual(code.data() + length, rest, kCodeMarker), rest)
          << src << " to " << dst;
      longest = std::max<uint64_t>(longest, static_cast<uint64_t>(length));
      const double ratio = static_cast<double>(length) / static_cast<double>(bound);
      if (ratio > worstRatio) worstRatio = ratio, worstSrc = src, worstDst = dst;
    }
  }
  RecordProperty("worst_ratio_permille", static_cast<int>(worstRatio * 1000));
  printf("longest routine relative to the bound: %.3f (%d to %d)\n", worstRatio, worstSrc,
         worstDst);
}

// Tables no real geometry gives but the generator must still serve: every column 200
// samples past the one before and blended by 1 or 3 quarters (the longer sequences), so
// every load past a group's first column and every source rebase takes the long form.
// They reach 96% of the bound. The rest, 9 bytes a group, the bound cannot lose: a group's
// first load and its blend read lie 0 and 1 past the rebased esi and stay short, and edi
// moves on only every 15 groups. The routines still run correctly.
TEST(RowRoutine, WorstCaseTablesApproachTheBound) {
  const int spacing = 200;
  for (int dst : {1, 7, 8, 9, 15, 16, 17, 63, 64, 120, 121, 127, 128, 255, 256, 1000}) {
    SCOPED_TRACE("width " + std::to_string(dst));
    NoteCase("worst-case table of width %d", dst);
    const int srcWidth = spacing * dst + 1;
    std::vector<TapEntry> columns(static_cast<size_t>(dst));
    for (int j = 0; j < dst; ++j)
      columns[static_cast<size_t>(j)] =
          static_cast<TapEntry>(spacing * j) | static_cast<TapEntry>(1 + 2 * (j % 2)) << 30;
    Routine r;
    ASSERT_NO_FATAL_FAILURE(Generate(columns, &r));
    CheckAccesses(r.listing, srcWidth, dst);
    const double ratio =
        static_cast<double>(r.bytes.size()) / CodeBufferBytes(static_cast<uint32_t>(dst));
    if (dst >= 64) EXPECT_GE(ratio, 0.95);
    printf("width %4d: %6zu bytes, %.3f of the bound\n", dst, r.bytes.size(), ratio);

    std::mt19937 rng(static_cast<uint32_t>(dst));
    const std::vector<uint8_t> samples = RandomRow(rng, srcWidth);
    std::vector<uint8_t> want(static_cast<size_t>(dst));
    const int blended = dst / 8 * 8;
    for (int j = 0; j < dst; ++j) {
      const uint8_t a = samples[static_cast<size_t>(spacing * j)];
      want[static_cast<size_t>(j)] =
          j < blended ? ref::HorizontalBlend(a, samples[static_cast<size_t>(spacing * j + 1)],
                                             static_cast<uint32_t>(1 + 2 * (j % 2)))
                      : a;
    }
    SourceRow src(samples, GuardedBuffer::kGuardAfter);
    ExecutableCode code(r.bytes);
    RunAndCompare(code.get(), src.data(), dst, want, static_cast<uint32_t>(dst));
  }
}

}  // namespace
