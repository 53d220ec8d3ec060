// Code blocks are never writable and executable at once: after every call, each prepared
// plane's routine lies in read+execute memory, as the operating system reports it, and
// every switch to writable within the call is followed by a switch back. Where the system
// refuses executable memory, or KALDRIX_NO_JIT asks, the routines stay read+write and
// nothing asks for more.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "codegen/code_bound.h"
#include "dispatch/cpu_level.h"
#include "interface/plane_test.h"
#include "platform/platform.h"
#include "support/code_policy.h"
#include "support/platform_test_hook.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <inttypes.h>
#endif
#include <stdlib.h>

using namespace kaldrix;

namespace {

KALDRIX_RUN_AT_ROUTINE_LEVEL();

using plane_test::Geometry;
using plane_test::StateOf;

// Protection of every byte of [begin, end), region by region, as "rwx" triples with '-'
// for a missing right; an unmapped stretch shows as "---".
std::vector<std::string> Protections(uintptr_t begin, uintptr_t end) {
  std::vector<std::string> out;
#if defined(_WIN32)
  uintptr_t at = begin;
  while (at < end) {
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(reinterpret_cast<void*>(at), &info, sizeof info) == 0) {
      out.push_back("---");
      break;
    }
    std::string p = "---";
    if (info.State == MEM_COMMIT) {
      switch (info.Protect & 0xFF) {
        case PAGE_READONLY:
          p = "r--";
          break;
        case PAGE_READWRITE:
        case PAGE_WRITECOPY:
          p = "rw-";
          break;
        case PAGE_EXECUTE:
          p = "--x";
          break;
        case PAGE_EXECUTE_READ:
          p = "r-x";
          break;
        case PAGE_EXECUTE_READWRITE:
        case PAGE_EXECUTE_WRITECOPY:
          p = "rwx";
          break;
        default:
          break;
      }
    }
    out.push_back(p);
    at = reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize;
  }
#else
  FILE* maps = fopen("/proc/self/maps", "r");
  if (!maps) return {"no /proc/self/maps"};
  char line[512];
  uintptr_t covered = begin;
  while (fgets(line, sizeof line, maps) && covered < end) {
    uint64_t lo = 0, hi = 0;
    char perms[5] = {};
    if (sscanf(line, "%" SCNx64 "-%" SCNx64 " %4s", &lo, &hi, perms) != 3) continue;
    if (hi <= covered || lo >= end) continue;
    if (lo > covered) out.push_back("---");  // a hole inside the range
    out.push_back(std::string(perms, 3));
    covered = static_cast<uintptr_t>(hi);
  }
  fclose(maps);
  if (covered < end) out.push_back("---");
#endif
  return out;
}

// Every region of the block's first CodeBufferBytes(dstWidth) bytes has protection `want`.
::testing::AssertionResult RoutineProtection(const PlaneState& p, const std::string& want) {
  const uintptr_t begin = reinterpret_cast<uintptr_t>(p.code);
  const uintptr_t end = begin + static_cast<uintptr_t>(CodeBufferBytes(p.dstWidth));
  const std::vector<std::string> regions = Protections(begin, end);
  std::string all;
  bool ok = !regions.empty();
  for (const std::string& r : regions) {
    all += r + " ";
    if (r != want) ok = false;
  }
  if (ok) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "code block " << plane_test::Describe(p)
                                       << " has protections " << all << "instead of " << want;
}

::testing::AssertionResult RoutineIsExecuteOnly(const PlaneState& p) {
  return RoutineProtection(p, "r-x");
}

// Within one call: a block made writable is made executable again before the call ends,
// and a newly allocated block too; the last change covers the whole routine.
::testing::AssertionResult ProtectionsPaired(const PlatformCallLog& log,
                                             const ScalerContext* context) {
  for (int k = 0; k < 3; ++k) {
    const PlaneState& p = StateOf(context, k);
    if (!p.code) continue;
    bool writable = false;
    for (const PlatformCall& c : log.calls()) {
      if (c.block != p.code) continue;
      if (c.kind == kCodeAllocate || c.kind == kCodeMakeWritable) writable = true;
      if (c.kind == kCodeMakeExecutable) {
        if (c.bytes < CodeBufferBytes(p.dstWidth)) {
          return ::testing::AssertionFailure()
                 << "plane " << k << ": only " << c.bytes << " bytes made executable";
        }
        writable = false;
      }
    }
    if (writable) {
      return ::testing::AssertionFailure() << "plane " << k << " returned writable";
    }
  }
  return ::testing::AssertionSuccess();
}

// The platform layer's own switches, seen the same way; this also shows that the check
// above can see a writable block at all.
TEST(CodeProtection, PlatformSwitchesAreVisible) {
  PlaneState p{};
  p.dstWidth = 1500;  // a routine over several pages
  const uint32_t bytes = static_cast<uint32_t>(CodeBufferBytes(p.dstWidth));
  p.code = CodeAllocate(bytes);
  ASSERT_NE(p.code, nullptr);
  EXPECT_TRUE(RoutineProtection(p, "rw-"));
  for (uint32_t i = 0; i < bytes; ++i) p.code[i] = 0xC3;
  ASSERT_EQ(CodeMakeExecutable(p.code, bytes), kCodeProtected);
  EXPECT_TRUE(RoutineIsExecuteOnly(p));
  ASSERT_TRUE(CodeMakeWritable(p.code, bytes));
  EXPECT_TRUE(RoutineProtection(p, "rw-"));
  p.code[bytes - 1] = 0xC3;
  ASSERT_EQ(CodeMakeExecutable(p.code, bytes), kCodeProtected);
  EXPECT_TRUE(RoutineIsExecuteOnly(p));
  CodeRelease(p.code);
}

TEST(CodeProtection, RoutinesAreNeverLeftWritable) {
  const Geometry a{37, 19, 50, 25}, b{37, 19, 20, 10}, c{37, 19, 30, 15};
  const Geometry wide{300, 7, 2000, 3}, tall{5, 5, 4, 900}, none{0, 0, 0, 0};
  const Geometry steps[][3] = {
      {a, b, c},                // first preparation of each plane
      {a, b, c},                // unchanged: no protection change at all
      {b, c, a},                // smaller, larger, smaller
      {c, a, b},                // larger again
      {{90, 4, 30, 15}, a, b},  // source only
      {wide, tall, none},       // a routine spanning pages, a tall narrow plane; plane 2 kept
      {b, b, b},
      {wide, wide, wide},
  };
  ScalerContext* context = ScalerCreate();
  int step = 0;
  for (const auto& g : steps) {
    SCOPED_TRACE("step " + std::to_string(step++));
    PlatformCallLog log;
    TestImage images(g, step);
    ScalerResize(context, &images.src, &images.dst);
    for (int k = 0; k < 3; ++k) {
      if (plane_test::Present(g[k])) EXPECT_TRUE(images.Scaled(k));
      const PlaneState& p = StateOf(context, k);
      ASSERT_NE(p.code, nullptr);
      EXPECT_TRUE(RoutineIsExecuteOnly(p)) << "plane " << k;
    }
    EXPECT_TRUE(ProtectionsPaired(log, context));
  }
  ScalerDestroy(context);
}

// After a failed preparation the surviving planes' routines are as protected as before.
TEST(CodeProtection, FailureLeavesOtherRoutinesExecuteOnly) {
  const Geometry g[3] = {{16, 8, 24, 12}, {8, 4, 12, 6}, {8, 4, 12, 6}};
  for (int n = 1; n <= 12; ++n) {
    PlatformCallLog log;
    ScalerContext* context = ScalerCreate();
    TestImage images(g, n);
    log.FailNth(n);
    EXPECT_EQ(ScalerResize(context, &images.src, &images.dst), 0);
    for (int k = 0; k < 3; ++k) {
      const PlaneState& p = StateOf(context, k);
      if (p.code) EXPECT_TRUE(RoutineIsExecuteOnly(p)) << "failing call " << n;
    }
    EXPECT_TRUE(ProtectionsPaired(log, context));
    ScalerDestroy(context);
  }
}

// The refusal, injected as a policy, on a context in use: the plane that meets it is still
// prepared and scaled, its routine stays read+write, the planes prepared before keep
// their read+execute routines (nothing lifts or lowers a protection it need not), and
// from then on no block is made executable, on that context only.
TEST(CodeProtection, RefusalLeavesRoutinesReadWrite) {
  const Geometry a{37, 19, 50, 25}, b{300, 7, 2000, 3}, c{5, 5, 4, 900};
  ScalerContext* context = ScalerCreate();
  ScalerContext* other = ScalerCreate();
  {
    const Geometry g[3] = {a, a, a};
    TestImage images(g, 1);
    ASSERT_EQ(ScalerResize(context, &images.src, &images.dst), a.dstHeight);
  }
  PlatformCallLog log;
  const Geometry g[3] = {a, b, c};
  TestImage images(g, 2);
  // Plane 1 grows its scratch, plan, column and code blocks, then asks for read+execute.
  log.FailNth(5, kFailRefused);
  ASSERT_EQ(log.callsOf(kCodeMakeExecutable).size(), 0u);
  ASSERT_EQ(ScalerResize(context, &images.src, &images.dst), c.dstHeight);
  ASSERT_EQ(log.callsOf(kCodeMakeExecutable).size(), 1u);
  EXPECT_TRUE(log.callsOf(kCodeMakeExecutable)[0].block == StateOf(context, 1).code);
  EXPECT_EQ(context->withoutCode, 1u);
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(images.Scaled(k)) << k;
  EXPECT_TRUE(RoutineIsExecuteOnly(StateOf(context, 0)));  // unchanged geometry
  EXPECT_TRUE(RoutineProtection(StateOf(context, 1), "rw-"));
  EXPECT_TRUE(RoutineProtection(StateOf(context, 2), "rw-"));

  // Plane 0 moves to a new geometry: its block is made writable to take the new routine
  // and is left so.
  log.clear();
  const Geometry next[3] = {c, b, c};
  TestImage again(next, 3);
  ASSERT_EQ(ScalerResize(context, &again.src, &again.dst), c.dstHeight);
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(again.Scaled(k)) << k;
  EXPECT_TRUE(log.callsOf(kCodeMakeExecutable).empty());
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(RoutineProtection(StateOf(context, k), "rw-")) << k;

  // Another context tries again.
  TestImage third(g, 4);
  ASSERT_EQ(ScalerResize(other, &third.src, &third.dst), c.dstHeight);
  EXPECT_EQ(other->withoutCode, 0u);
  for (int k = 0; k < 3; ++k) EXPECT_TRUE(RoutineIsExecuteOnly(StateOf(other, k))) << k;
  ScalerDestroy(other);
  ScalerDestroy(context);
}

// The process environment as the library reads it: getenv, or on Windows (whose module
// has no C runtime) GetEnvironmentVariableA. Null unsets.
void SetNoJit(const char* value) {
#if defined(_WIN32)
  SetEnvironmentVariableA("KALDRIX_NO_JIT", value);
#else
  if (value) {
    setenv("KALDRIX_NO_JIT", value, 1);
  } else {
    unsetenv("KALDRIX_NO_JIT");
  }
#endif
}

// KALDRIX_NO_JIT, read when a context is created, selects the same path on purpose: no
// block is ever made executable, and every byte is the same.
TEST(CodeProtection, EnvironmentSelectsThePathWithoutCode) {
  const char* saved = getenv("KALDRIX_NO_JIT");
  const std::string keep = saved ? saved : "";
  struct Case {
    const char* value;  // null: unset
    uint32_t withoutCode;
  };
  const Case cases[] = {{nullptr, 0}, {"", 0}, {"0", 0}, {"1", 1}, {"yes", 1}, {"00", 1}};
  const Geometry g[3] = {{37, 19, 50, 25}, {3, 90, 70, 2}, {15, 4, 4000, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? std::string("KALDRIX_NO_JIT=") + c.value : "unset");
    SetNoJit(c.value);
    PlatformCallLog log;
    ScalerContext* context = ScalerCreate();
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->withoutCode, c.withoutCode);
    // Read at creation only: the context keeps its path whatever the variable says later.
    SetNoJit(nullptr);
    TestImage images(g, 5);
    ASSERT_EQ(ScalerResize(context, &images.src, &images.dst), 3);
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(images.Scaled(k)) << k;
    EXPECT_EQ(log.callsOf(kCodeMakeExecutable).size(), c.withoutCode ? 0u : 3u);
    for (int k = 0; k < 3; ++k) {
      EXPECT_TRUE(RoutineProtection(StateOf(context, k), c.withoutCode ? "rw-" : "r-x")) << k;
    }
    ScalerDestroy(context);
  }
  SetNoJit(saved ? keep.c_str() : nullptr);
}

// Which levels run a plane's routine, by the plan its geometry gets: the MMX level runs
// every one; SSE2 all but copies and exact halvings, which it has kernels for; SSSE3 and
// AVX2 only the gather plans of strong reductions that the routine beats.
struct ArmingCase {
  const char* what;
  Geometry g;
  bool sse2Runs, fastRuns;  // SSE2; SSSE3 and AVX2
};

const ArmingCase kArmingCases[] = {
    {"equal widths", {40, 9, 40, 20}, false, false},
    {"exact halving", {80, 9, 40, 5}, false, false},
    {"shuffle", {100, 9, 77, 12}, true, false},
    {"narrow rows", {10, 9, 40, 12}, true, false},
    {"8:1 unblended", {640, 9, 80, 4}, true, true},
};

bool LevelRuns(CpuLevel level, const ArmingCase& c) {
  if (level == kCpuMmx) return true;
  return level == kCpuSse2 ? c.sse2Runs : c.fastRuns;
}

std::vector<CpuLevel> LevelsHere() {
  std::vector<CpuLevel> out;
  for (int l = 0; l <= DetectCpuLevel(); ++l) out.push_back(static_cast<CpuLevel>(l));
  return out;
}

size_t CallsOn(const PlatformCallLog& log, PlatformCallKind kind, const uint8_t* block) {
  size_t n = 0;
  for (const PlatformCall& c : log.calls()) n += c.kind == kind && c.block == block;
  return n;
}

// What a call asked of the system for code blocks (the test's own buffers aside).
size_t CodeCalls(const PlatformCallLog& log) {
  size_t n = 0;
  for (PlatformCallKind kind : {kCodeAllocate, kCodeMakeWritable, kCodeMakeExecutable}) {
    n += log.callsOf(kind).size();
  }
  return n;
}

// A block turns executable only when the level about to scale the plane runs its routine;
// otherwise it stays read+write and the system is asked nothing, on the first call and on
// a rewrite. The bytes are the same either way.
TEST(CodeProtection, BlocksTurnExecutableOnlyForLevelsThatRunThem) {
  KALDRIX_SKIP_WITHOUT_CODE();
  for (CpuLevel level : LevelsHere()) {
    ScopedCpuLevelCap at(level);
    for (const ArmingCase& c : kArmingCases) {
      SCOPED_TRACE(std::string(CpuLevelName(level)) + ", " + c.what);
      const bool runs = LevelRuns(level, c);
      Geometry taller = c.g;
      taller.srcHeight += 1;
      TestImage first = plane_test::OnePlane(0, c.g, 1);
      TestImage second = plane_test::OnePlane(0, taller, 2);
      PlatformCallLog log;
      ScalerContext* context = ScalerCreate();
      ASSERT_EQ(ScalerResize(context, &first.src, &first.dst), c.g.dstHeight);
      EXPECT_TRUE(first.Scaled(0));
      const PlaneState& plane = StateOf(context, 0);
      EXPECT_EQ(CallsOn(log, kCodeMakeExecutable, plane.code), runs ? 1u : 0u);
      EXPECT_TRUE(RoutineProtection(plane, runs ? "r-x" : "rw-"));

      // A source one row taller rebuilds the same row plan in the block held: writable
      // again only if it was made executable, executable again only if the level runs it.
      log.clear();
      ASSERT_EQ(ScalerResize(context, &second.src, &second.dst), c.g.dstHeight);
      EXPECT_TRUE(second.Scaled(0));
      EXPECT_EQ(CallsOn(log, kCodeMakeWritable, plane.code), runs ? 1u : 0u);
      EXPECT_EQ(CodeCalls(log), runs ? 2u : 0u);

      // Cached: nothing.
      log.clear();
      ASSERT_EQ(ScalerResize(context, &second.src, &second.dst), c.g.dstHeight);
      EXPECT_TRUE(second.Scaled(0));
      EXPECT_EQ(CodeCalls(log), 0u);
      ScalerDestroy(context);
    }
  }
}

// The tests' level cap can change between calls: a cached plane prepared where its routine
// does not run turns executable, once, when a level that runs it scales the plane.
TEST(CodeProtection, CachedPlaneTurnsExecutableForTheLevelThatRunsIt) {
  KALDRIX_SKIP_WITHOUT_CODE();
  if (DetectCpuLevel() < kCpuSsse3) GTEST_SKIP() << "no level that leaves routines unrun";
  const Geometry g[3] = {{40, 9, 40, 20}, {100, 9, 77, 12}, {10, 9, 40, 12}};
  TestImage images(g, 3);
  ScalerContext* context = ScalerCreate();
  PlatformCallLog log;
  {
    ScopedCpuLevelCap at(DetectCpuLevel());
    ASSERT_EQ(ScalerResize(context, &images.src, &images.dst), 12);
    EXPECT_TRUE(log.callsOf(kCodeMakeExecutable).empty());
  }
  for (int round = 0; round < 2; ++round) {
    log.clear();
    ASSERT_EQ(ScalerResize(context, &images.src, &images.dst), 12);  // at the MMX level
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(images.Scaled(k)) << k;
    EXPECT_EQ(CodeCalls(log), round == 0 ? 3u : 0u);
    EXPECT_EQ(log.callsOf(kCodeMakeExecutable).size(), round == 0 ? 3u : 0u);
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(RoutineIsExecuteOnly(StateOf(context, k))) << k;
  }
  ScalerDestroy(context);
}

}  // namespace
