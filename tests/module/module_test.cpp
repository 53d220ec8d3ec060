// The shipped module end to end, loaded as an application loads it: by name on Linux, by
// ordinal on Windows (under Wine, the real KALDRIX.dll). Nothing here links the library.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/case_count.h"
#include "support/checked_call.h"
#include "support/filter_value.h"
#include "support/guarded_buffer.h"
#include "support/image_desc.h"
#include "support/level_runner.h"
#include "support/module_loader.h"
#include "support/reference_model.h"
#include "support/resample_reference.h"
#include "support/strided_plane.h"
#include "support/threads.h"
#include "support/x87_state.h"

#if defined(_WIN32)
#include <windows.h>
#include <winternl.h>
#elif __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#endif

using namespace kaldrix;

namespace {

const char kDescription[] = "\"Kaldrix API With MMX\"";

ShippedModule& Module() {
  static ShippedModule module;
  return module;
}

const ModuleFunctions& Api() { return Module().api(); }

class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(Module().ok()) << Module().error(); }
};

TEST_F(ModuleTest, EntryPointsAreTheModulesOwn) {
  const void* functions[] = {reinterpret_cast<const void*>(Api().create),
                             reinterpret_cast<const void*>(Api().resize),
                             reinterpret_cast<const void*>(Api().destroy),
                             reinterpret_cast<const void*>(Api().scalerCreate),
                             reinterpret_cast<const void*>(Api().scalerDestroy),
                             reinterpret_cast<const void*>(Api().scale),
                             reinterpret_cast<const void*>(Api().statusText),
                             reinterpret_cast<const void*>(Api().version),
                             reinterpret_cast<const void*>(Api().setFilter),
                             reinterpret_cast<const void*>(Api().scale16)};
  for (const void* f : functions) EXPECT_TRUE(Module().Contains(f)) << Module().path();
  const size_t count = sizeof functions / sizeof functions[0];
  for (size_t i = 0; i < count; ++i) {
    for (size_t j = i + 1; j < count; ++j) EXPECT_NE(functions[i], functions[j]) << i << " " << j;
  }
  // The test executable's own code is not the module's.
  EXPECT_FALSE(Module().Contains(reinterpret_cast<const void*>(&Module)));
}

#if defined(_WIN32)

TEST_F(ModuleTest, ExportsOrdinalsOneToTenAndNoNames) {
  EXPECT_EQ(Module().FindByOrdinal(0), nullptr);
  EXPECT_EQ(Module().FindByOrdinal(11), nullptr);
  // Undecorated, cdecl-decorated and stdcall-decorated spellings alike.
  for (const char* name : {"ScalerCreate",
                           "ScalerResize",
                           "ScalerDestroy",
                           "_ScalerCreate",
                           "_ScalerResize",
                           "_ScalerDestroy",
                           "ScalerCreate@0",
                           "ScalerResize@12",
                           "ScalerDestroy@4",
                           "DllEntry",
                           "DllEntry@12",
                           "kaldrixDescription",
                           "kaldrix_scaler_create",
                           "kaldrix_scale",
                           "_kaldrix_scale",
                           "kaldrix_status_text",
                           "kaldrix_version",
                           "kaldrix_scaler_destroy",
                           "kaldrix_scaler_set_filter",
                           "kaldrix_scale16"})
    EXPECT_EQ(Module().FindByName(name), nullptr) << name;
}

#else

TEST_F(ModuleTest, ExportsOnlyTheEightFunctions) {
  for (const char* name : {"PreparePlane", "_Z12PreparePlaneP10PlaneStateiijj", "BuildTapTable",
                           "_Z13BuildTapTableiiiPj", "GenerateRowRoutine", "RunRowRoutine",
                           "HeapAllocate", "_Z12HeapAllocatej", "memcpy", "PrepareFramePlane",
                           "BandPoolCreate", "ThreadStart", "SetThreadWorkShift"}) {
    void* found = Module().FindByName(name);
    // A name that resolves must come from another object (the C library), not the module.
    EXPECT_FALSE(found && Module().Contains(found)) << name;
  }
}

#endif

TEST_F(ModuleTest, NullArgumentsAreRefused) {
  uint8_t s[4] = {1, 2, 3, 4}, d[4] = {};
  ImageDesc src{2, 2, 0, 0, 0, 0, s, nullptr, nullptr};
  ImageDesc dst{2, 2, 0, 0, 0, 0, d, nullptr, nullptr};
  ScalerContext* c = Api().create();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(Api().resize(nullptr, &src, &dst), 0);
  EXPECT_EQ(Api().resize(c, nullptr, &dst), 0);
  EXPECT_EQ(Api().resize(c, &src, nullptr), 0);
  EXPECT_EQ(d[0] | d[1] | d[2] | d[3], 0);
  Api().destroy(c);
  Api().destroy(nullptr);
}

// What an exported function leaves behind for its caller, seen from a call made in
// assembly: the stack pointer after the return (cdecl: the caller removes the arguments), the
// registers the callee must preserve, the direction flag and the x87 tag word (MMX code must
// end with emms, or the caller's floating point breaks).
struct CallTrace {
  uintptr_t result;
  bool stackKept;      // the callee returned with a plain ret, leaving the arguments
  bool registersKept;  // every register the convention preserves holds its seed
  uint32_t eflags;
  uint16_t x87Tags;
};

#if defined(__x86_64__)

// Through the checked call, which seeds every callee-saved register of the convention (on
// Windows xmm6 to xmm15 too) and calls with the stack aligned. A callee that moved the
// stack pointer would not return through it intact.
CallTrace TraceCall(const void* function, const void* a, const void* b, const void* c) {
  const SavedRegisters in = SeedRegisters(0x5A5A5A5Au);
  SavedRegisters out{};
  const RegisterWord args[kCheckedCallArguments] = {ArgumentWord(a), ArgumentWord(b),
                                                    ArgumentWord(c)};
  CallTrace trace;
  trace.result = CheckedCall(reinterpret_cast<uintptr_t>(function), args, &in, &out);
  // Nothing between the return and here sets the direction flag: compilers keep it clear.
  uint64_t flags;
  asm volatile("pushfq\n\tpopq %0" : "=r"(flags));
  trace.eflags = static_cast<uint32_t>(flags);
  trace.x87Tags = X87TagWord();
  trace.stackKept = true;
  trace.registersKept = SameRegisters(in, out);
  return trace;
}

#else

CallTrace TraceCall(const void* function, const void* a, const void* b, const void* c) {
  // Reached through edi, which the callee preserves: 0..2 arguments, 3 function, 4..6
  // ebx/ebp/esi after the call, 7 esp before the pushes, 8 esp after the return, 9 eflags.
  uint32_t frame[10] = {reinterpret_cast<uint32_t>(a), reinterpret_cast<uint32_t>(b),
                        reinterpret_cast<uint32_t>(c), reinterpret_cast<uint32_t>(function)};
  uint32_t result;
  asm volatile(
      "pushl %%ebp\n\t"
      "pushl %%ebx\n\t"
      "pushl %%esi\n\t"
      "movl %%esp, 28(%%edi)\n\t"
      "pushl 8(%%edi)\n\t"
      "pushl 4(%%edi)\n\t"
      "pushl 0(%%edi)\n\t"
      "movl $0x5A5A5A5A, %%ebx\n\t"
      "movl $0x3C3C3C3C, %%ebp\n\t"
      "movl $0x1E1E1E1E, %%esi\n\t"
      "call *12(%%edi)\n\t"
      "movl %%esp, 32(%%edi)\n\t"
      "movl %%ebx, 16(%%edi)\n\t"
      "movl %%ebp, 20(%%edi)\n\t"
      "movl %%esi, 24(%%edi)\n\t"
      "pushfl\n\t"
      "popl 36(%%edi)\n\t"
      "movl 28(%%edi), %%esp\n\t"
      "popl %%esi\n\t"
      "popl %%ebx\n\t"
      "popl %%ebp\n\t"
      : "=a"(result)
      : "D"(frame)
      : "ecx", "edx", "memory", "cc");
  const uint16_t tags = X87TagWord();
  CallTrace trace;
  trace.result = result;
  trace.stackKept = static_cast<int32_t>(frame[8] - frame[7]) == -12;
  trace.registersKept =
      frame[4] == 0x5A5A5A5Au && frame[5] == 0x3C3C3C3Cu && frame[6] == 0x1E1E1E1Eu;
  trace.eflags = frame[9];
  trace.x87Tags = tags;
  return trace;
}

#endif

TEST_F(ModuleTest, EntryPointsFollowTheCdeclConvention) {
  std::vector<uint8_t> s(37 * 11, 7), d(50 * 9);
  ImageDesc src{37, 11, 37, 11, 37, 11, s.data(), s.data(), s.data()};
  ImageDesc dst{50, 9, 50, 9, 50, 9, d.data(), d.data(), d.data()};
  auto expectPreserved = [](const CallTrace& t, const char* what) {
    EXPECT_TRUE(t.stackKept) << what;
    EXPECT_TRUE(t.registersKept) << what;
    EXPECT_EQ(t.eflags & 0x400, 0u) << what << ": direction flag left set";
    EXPECT_EQ(t.x87Tags, 0xFFFF) << what << ": MMX state not cleared";
  };
  const CallTrace created =
      TraceCall(reinterpret_cast<const void*>(Api().create), nullptr, nullptr, nullptr);
  expectPreserved(created, "ScalerCreate");
  ScalerContext* c = reinterpret_cast<ScalerContext*>(created.result);
  ASSERT_NE(c, nullptr);
  // Twice: the first call prepares the planes, the second finds them cached.
  for (int pass = 0; pass < 2; ++pass) {
    const CallTrace resized = TraceCall(reinterpret_cast<const void*>(Api().resize), c, &src, &dst);
    expectPreserved(resized, "ScalerResize");
    EXPECT_EQ(static_cast<int32_t>(resized.result), 9);
  }
  expectPreserved(TraceCall(reinterpret_cast<const void*>(Api().destroy), c, nullptr, nullptr),
                  "ScalerDestroy");
}

// Whole images through the module, by the same runner as the static build's: sources
// read-only against a no-access page, destinations between markers and a no-access page,
// a checked call, and the reference model.
TEST_F(ModuleTest, RandomImagesMatchReferenceOnFreshContexts) {
  const uint32_t seed = runner::TestSeed(20261231);
  runner::GeometrySource gen(seed);
  for (int i = 0, n = CaseCount(300); i < n; ++i) {
    runner::PlaneGeometry g[3];
    gen.Image(g);
    ScalerContext* c = Api().create();
    ASSERT_NE(c, nullptr);
    const std::string fault = runner::ScaleAndCheck(c, g, gen, Api().resize);
    Api().destroy(c);
    ASSERT_EQ(fault, "") << "image " << i << ", seed " << seed;
  }
}

TEST_F(ModuleTest, RandomImagesMatchReferenceOnOneChangingContext) {
  const uint32_t seed = runner::TestSeed(31122026);
  runner::GeometrySource gen(seed);
  ScalerContext* c = Api().create();
  ASSERT_NE(c, nullptr);
  runner::PlaneGeometry g[3];
  gen.Image(g);
  for (int i = 0, n = CaseCount(300); i < n; ++i) {
    // Now and then the same geometry again (cached tables and routine, new addresses),
    // otherwise a new one, so the blocks both grow and stay.
    if (gen.Pick(0, 3) != 0) gen.Image(g);
    const std::string fault = runner::ScaleAndCheck(c, g, gen, Api().resize);
    ASSERT_EQ(fault, "") << "image " << i << ", seed " << seed;
  }
  Api().destroy(c);
}

// The frames interface through the module's own entry points (by ordinal on Windows):
// strided, upward and interleaved planes on one thread and on three, each channel equal to
// what the module's ScalerResize writes for it as a packed plane, the gaps untouched.
TEST_F(ModuleTest, FramesMatchTheModulesScalerResize) {
  EXPECT_STREQ(Api().version(), "1.3.0");
  EXPECT_STREQ(Api().statusText(static_cast<kaldrix_status>(42)), "unknown status");
  runner::GeometrySource gen(runner::TestSeed(606));
  ScalerContext* context = Api().create();
  for (int threads : {1, 3}) {
    kaldrix_scaler* scaler = nullptr;
    ASSERT_EQ(Api().scalerCreate(&scaler, threads), KALDRIX_OK);
    for (int i = 0, cases = CaseCount(60); i < cases; ++i) {
      const int channels = gen.Pick(1, 4);
      const int sw = gen.Pick(1, 700), sh = gen.Pick(1, 60);
      const int dw = gen.Pick(1, 700), dh = gen.Pick(1, 60);
      StridedPlane src(sw, sh, channels, size_t(gen.Pick(0, 9)), gen.Pick(0, 1) == 1, false);
      src.Fill(gen.Word());
      src.MakeReadOnly();
      StridedPlane dst(dw, dh, channels, size_t(gen.Pick(0, 9)), gen.Pick(0, 1) == 1, true);
      const kaldrix_src_plane in = src.Source();
      const kaldrix_dst_plane out = dst.Destination();
      ASSERT_EQ(Api().scale(scaler, &in, &out, 1), KALDRIX_OK);
      for (int c = 0; c < channels; ++c) {
        std::vector<uint8_t> packed = src.Channel(c), want(size_t(dw) * dh);
        ImageDesc s = {}, d = {};
        SetPlane(s, 0, sw, sh, packed.data());
        SetPlane(d, 0, dw, dh, want.data());
        ASSERT_EQ(Api().resize(context, &s, &d), dh);
        ASSERT_EQ(dst.Channel(c), want)
            << sw << "x" << sh << " -> " << dw << "x" << dh << " c" << channels << " channel " << c;
      }
      ASSERT_EQ(dst.CheckGaps(), "");
    }
    Api().scalerDestroy(scaler);
  }
  Api().destroy(context);
}

// The resampling filters through the module's own entry points: an unknown filter refused
// with its status, and strided interleaved planes on one thread and on three equal to the
// engine's reference.
TEST_F(ModuleTest, FiltersMatchTheirReference) {
  EXPECT_EQ(Api().setFilter(nullptr, KALDRIX_FILTER_AREA), KALDRIX_ERROR_NULL);
  EXPECT_STRNE(Api().statusText(KALDRIX_ERROR_FILTER), "unknown status");
  runner::GeometrySource gen(runner::TestSeed(1709));
  for (int threads : {1, 3}) {
    kaldrix_scaler* scaler = nullptr;
    ASSERT_EQ(Api().scalerCreate(&scaler, threads), KALDRIX_OK);
    EXPECT_EQ(SetFilterValue(Api().setFilter, scaler, 4), KALDRIX_ERROR_FILTER);
    for (int i = 0, cases = CaseCount(60); i < cases; ++i) {
      const int filter = KALDRIX_FILTER_AREA + i % 3;  // area, cubic, Lanczos
      ASSERT_EQ(SetFilterValue(Api().setFilter, scaler, filter), KALDRIX_OK);
      const int channels = gen.Pick(1, 4);
      const int sw = gen.Pick(1, 700), sh = gen.Pick(1, 60);
      const int dw = gen.Pick((sw + 255) / 256, 700), dh = gen.Pick(1, 60);
      StridedPlane src(sw, sh, channels, size_t(gen.Pick(0, 9)), gen.Pick(0, 1) == 1, false);
      src.Fill(gen.Word());
      src.MakeReadOnly();
      StridedPlane dst(dw, dh, channels, size_t(gen.Pick(0, 9)), gen.Pick(0, 1) == 1, true);
      const kaldrix_src_plane in = src.Source();
      const kaldrix_dst_plane out = dst.Destination();
      ASSERT_EQ(Api().scale(scaler, &in, &out, 1), KALDRIX_OK);
      std::vector<uint8_t> want(size_t(dw) * channels * dh);
      ASSERT_TRUE(resample_reference::Scale(static_cast<resample_reference::Filter>(filter),
                                            {src.Row(0), src.stride(), sw, sh, channels},
                                            want.data(), ptrdiff_t(dw) * channels, dw, dh));
      ASSERT_EQ(dst.Rows(), want) << "filter " << filter << ", " << sw << "x" << sh << " -> " << dw
                                  << "x" << dh << " c" << channels;
      ASSERT_EQ(dst.CheckGaps(), "");
    }
    Api().scalerDestroy(scaler);
  }
}

// kaldrix_scale16 through the module's own entry point (ordinal 10 on Windows): EXACT
// refused, bits outside 9..16 refused with DEPTH and its text, strided interleaved 16-bit
// planes on one thread and on three equal to the engine's reference at each depth.
TEST_F(ModuleTest, SixteenBitPlanesMatchTheirReference) {
  EXPECT_STRNE(Api().statusText(KALDRIX_ERROR_DEPTH), "unknown status");
  runner::GeometrySource gen(runner::TestSeed(2901));
  for (int threads : {1, 3}) {
    kaldrix_scaler* scaler = nullptr;
    ASSERT_EQ(Api().scalerCreate(&scaler, threads), KALDRIX_OK);
    for (int i = 0, cases = CaseCount(60); i < cases; ++i) {
      const int filter = KALDRIX_FILTER_AREA + i % 3;  // area, cubic, Lanczos
      const int bits = 9 + i % 8;
      const int channels = gen.Pick(1, 4);
      const int sw = gen.Pick(1, 700), sh = gen.Pick(1, 60);
      const int dw = gen.Pick((sw + 255) / 256, 700), dh = gen.Pick(1, 60);
      StridedPlane src(sw, sh, channels, size_t(gen.Pick(0, 9)) * 2, gen.Pick(0, 1) == 1, false, 2);
      src.Fill(gen.Word());
      src.MakeReadOnly();
      StridedPlane dst(dw, dh, channels, size_t(gen.Pick(0, 9)) * 2, gen.Pick(0, 1) == 1, true, 2);
      const kaldrix_src_plane16 in = src.Source16();
      const kaldrix_dst_plane16 out = dst.Destination16();
      if (i == 0) {
        ASSERT_EQ(Api().scale16(scaler, &in, &out, 1, bits), KALDRIX_ERROR_FILTER);
        ASSERT_EQ(SetFilterValue(Api().setFilter, scaler, filter), KALDRIX_OK);
        ASSERT_EQ(Api().scale16(scaler, &in, &out, 1, 17), KALDRIX_ERROR_DEPTH);
        ASSERT_EQ(dst.CheckGaps(), "");
      }
      ASSERT_EQ(SetFilterValue(Api().setFilter, scaler, filter), KALDRIX_OK);
      ASSERT_EQ(Api().scale16(scaler, &in, &out, 1, bits), KALDRIX_OK);
      std::vector<uint16_t> want(size_t(dw) * channels * dh);
      ASSERT_TRUE(resample_reference::Scale16(static_cast<resample_reference::Filter>(filter),
                                              {src.Row16(0), src.stride(), sw, sh, channels},
                                              want.data(), ptrdiff_t(dw) * channels * 2, dw, dh,
                                              bits));
      std::vector<uint8_t> bytes(want.size() * 2);
      memcpy(bytes.data(), want.data(), bytes.size());
      ASSERT_EQ(dst.Rows(), bytes) << "filter " << filter << ", " << sw << "x" << sh << " -> " << dw
                                   << "x" << dh << " c" << channels << ", " << bits << " bits";
      ASSERT_EQ(dst.CheckGaps(), "");
    }
    Api().scalerDestroy(scaler);
  }
}

TEST_F(ModuleTest, ContextsOnSeparateThreadsAreEachExact) {
  constexpr int kThreads = 4;
  const std::vector<std::string> failures = FaultsOnThreads(kThreads, [](int t) {
    std::string failure;
    runner::GeometrySource gen(runner::TestSeed(100) + t);
    ScalerContext* c = Api().create();
    for (int i = 0, n = CaseCount(40); i < n && failure.empty(); ++i) {
      runner::PlaneGeometry g[3];
      gen.Image(g);
      failure = runner::ScaleAndCheck(c, g, gen, Api().resize);
      if (!failure.empty()) failure += ", case " + std::to_string(i);
    }
    Api().destroy(c);
    return failure;
  });
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], "") << "thread " << t;
}

// What the process holds of the memory the module obtains: heap blocks (Windows: the process
// heap, which the module uses and the test's own allocations do not) and memory that can be
// executed, of which none may be writable at the same time.
struct MemoryCensus {
  long heapBlocks = -1;  // busy blocks of the process heap; -1 where not observable
  long executableBytes = 0;
  long executableRegions = 0;  // separate allocations; where observable
  long writableExecutableBytes = 0;
};

#if defined(_WIN32)

MemoryCensus TakeCensus() {
  MemoryCensus census;
  HANDLE heap = GetProcessHeap();
  if (HeapLock(heap)) {
    PROCESS_HEAP_ENTRY entry{};
    census.heapBlocks = 0;
    while (HeapWalk(heap, &entry))
      if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) ++census.heapBlocks;
    HeapUnlock(heap);
  }
  MEMORY_BASIC_INFORMATION info;
  const uint8_t* last = nullptr;
  for (const uint8_t* p = nullptr; VirtualQuery(p, &info, sizeof info) == sizeof info;
       p = static_cast<const uint8_t*>(info.BaseAddress) + info.RegionSize) {
    if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE) {
      const DWORD protect = info.Protect & 0xFF;
      const bool executable = protect == PAGE_EXECUTE || protect == PAGE_EXECUTE_READ ||
                              protect == PAGE_EXECUTE_READWRITE ||
                              protect == PAGE_EXECUTE_WRITECOPY;
      const bool writable = protect == PAGE_EXECUTE_READWRITE || protect == PAGE_EXECUTE_WRITECOPY;
      if (executable) {
        census.executableBytes += static_cast<long>(info.RegionSize);
        if (info.AllocationBase != last) ++census.executableRegions;
        last = static_cast<const uint8_t*>(info.AllocationBase);
      }
      if (writable) census.writableExecutableBytes += static_cast<long>(info.RegionSize);
    }
    if (static_cast<const uint8_t*>(info.BaseAddress) + info.RegionSize < p) break;
  }
  return census;
}

#else

bool MappingsAreTheProcesssOwn() {
#if __has_include(<valgrind/valgrind.h>)
  // Valgrind runs the program from translations in writable and executable mappings of
  // its own, which share the process's map.
  return !RUNNING_ON_VALGRIND;
#else
  return true;
#endif
}

MemoryCensus TakeCensus() {
  // Anonymous mappings only: the module's own image and the C library are mapped from
  // files. Neighbouring mappings of one protection merge, so only sizes are counted.
  MemoryCensus census;
  census.executableRegions = -1;
  FILE* maps = fopen("/proc/self/maps", "r");
  if (!maps) return census;
  char line[512];
  while (fgets(line, sizeof line, maps)) {
    unsigned long begin, end, offset, inode;
    char perms[8], device[16];
    if (sscanf(line, "%lx-%lx %7s %lx %15s %lu", &begin, &end, perms, &offset, device, &inode) !=
            6 ||
        inode != 0)
      continue;
    if (perms[2] == 'x') census.executableBytes += static_cast<long>(end - begin);
    if (perms[1] == 'w' && perms[2] == 'x')
      census.writableExecutableBytes += static_cast<long>(end - begin);
  }
  fclose(maps);
  return census;
}

#endif

TEST_F(ModuleTest, MemoryComesAndGoesWithTheContext) {
  // Everything the test itself needs is allocated before the first census. Reductions of
  // 8:1, whose rows run the generated routine at every level, so every code block turns
  // executable.
  std::vector<uint8_t> s(640 * 40, 9), d(80 * 12);
  ImageDesc src{640, 40, 320, 20, 160, 10, s.data(), s.data(), s.data()};
  ImageDesc dst{80, 12, 40, 6, 20, 3, d.data(), d.data(), d.data()};
#if defined(_WIN32)
  const MemoryCensus before = TakeCensus();
  ASSERT_GE(before.heapBlocks, 0) << "the process heap could not be walked";
#else
  if (!MappingsAreTheProcesssOwn()) GTEST_SKIP() << "the memory map is not the program's";
  const MemoryCensus before = TakeCensus();
#endif
  ASSERT_EQ(before.writableExecutableBytes, 0);

  ScalerContext* c = Api().create();
  ASSERT_NE(c, nullptr);
  const MemoryCensus created = TakeCensus();
  ASSERT_EQ(Api().resize(c, &src, &dst), 3);
  const MemoryCensus prepared = TakeCensus();
  ASSERT_EQ(Api().resize(c, &src, &dst), 3);
  const MemoryCensus cached = TakeCensus();
  Api().destroy(c);
  const MemoryCensus destroyed = TakeCensus();

  if (before.heapBlocks >= 0) {
    EXPECT_EQ(created.heapBlocks, before.heapBlocks + 1) << "the context";
    EXPECT_EQ(prepared.heapBlocks, before.heapBlocks + 13)
        << "scratch, row table, row plan and column block per plane";
    EXPECT_EQ(cached.heapBlocks, prepared.heapBlocks) << "an unchanged geometry allocates";
    EXPECT_EQ(destroyed.heapBlocks, before.heapBlocks);
  }
  if (before.executableRegions >= 0) {
    EXPECT_EQ(prepared.executableRegions, before.executableRegions + 3) << "a code buffer each";
    EXPECT_EQ(destroyed.executableRegions, before.executableRegions);
  }
  EXPECT_EQ(created.executableBytes, before.executableBytes);
  EXPECT_GT(prepared.executableBytes, before.executableBytes);
  EXPECT_EQ(cached.executableBytes, prepared.executableBytes);
  EXPECT_EQ(destroyed.executableBytes, before.executableBytes);
  for (const MemoryCensus* m : {&created, &prepared, &cached, &destroyed})
    EXPECT_EQ(m->writableExecutableBytes, 0) << "code memory left writable and executable";
}

#if defined(_WIN32)

TEST_F(ModuleTest, VersionInfoCarriesTheDescription) {
  wchar_t path[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(static_cast<HMODULE>(Module().handle()), path, MAX_PATH), 0u);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
  ASSERT_GT(size, 0u) << "no version resource, error " << GetLastError();
  std::vector<BYTE> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, block.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

  struct Translation {
    WORD language, codePage;
  }* translation = nullptr;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&translation), &length));
  ASSERT_GE(length, sizeof(Translation));
  wchar_t key[64];
  swprintf(key, 64, L"\\StringFileInfo\\%04x%04x\\FileDescription", translation->language,
           translation->codePage);
  wchar_t* description = nullptr;
  ASSERT_TRUE(VerQueryValueW(block.data(), key, reinterpret_cast<void**>(&description), &length))
      << "no FileDescription";
  std::wstring expected;
  for (const char* p = kDescription; *p; ++p) expected += static_cast<wchar_t>(*p);
  EXPECT_TRUE(expected == description);
}

TEST_F(ModuleTest, DescriptionTextIsInTheLoadedImage) {
  const auto* base = static_cast<const uint8_t*>(Module().handle());
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
      base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  const std::string text(kDescription, sizeof kDescription);  // with its terminating NUL
  int found = 0;
  for (int i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    if (!(section->Characteristics & IMAGE_SCN_MEM_READ)) continue;
    const char* start = reinterpret_cast<const char*>(base + section->VirtualAddress);
    const std::string bytes(start, section->Misc.VirtualSize);
    if (bytes.find(text) != std::string::npos) ++found;
  }
  EXPECT_GE(found, 1) << "no section of the mapped module holds " << kDescription;
}

// The loader's record of a module (LDR_DATA_TABLE_ENTRY), as far as needed; natural
// alignment gives both the 32-bit and the 64-bit layout.
struct LoaderEntry {
  LIST_ENTRY inLoadOrder;
  LIST_ENTRY inMemoryOrder;
  LIST_ENTRY inInitializationOrder;
  void* dllBase;
  void* entryPoint;
  ULONG sizeOfImage;
  UNICODE_STRING fullDllName;
  UNICODE_STRING baseDllName;
  ULONG flags;
};
#if defined(_WIN64)
static_assert(offsetof(LoaderEntry, entryPoint) == 0x38, "LDR_DATA_TABLE_ENTRY layout");
static_assert(offsetof(LoaderEntry, flags) == 0x68, "LDR_DATA_TABLE_ENTRY layout");
// TEB -> PEB (gs:[0x60]) -> PEB_LDR_DATA (PEB + 0x18) -> InLoadOrderModuleList (+ 0x10).
const size_t kTebPeb = 0x60, kPebLdr = 0x18, kLdrLoadOrder = 0x10;
#else
static_assert(offsetof(LoaderEntry, entryPoint) == 0x1C, "LDR_DATA_TABLE_ENTRY layout");
static_assert(offsetof(LoaderEntry, flags) == 0x34, "LDR_DATA_TABLE_ENTRY layout");
// TEB -> PEB (fs:[0x30]) -> PEB_LDR_DATA (PEB + 0x0C) -> InLoadOrderModuleList (+ 0x0C).
const size_t kTebPeb = 0x30, kPebLdr = 0x0C, kLdrLoadOrder = 0x0C;
#endif

// Set by DisableThreadLibraryCalls: the loader skips the module on thread start and exit.
constexpr ULONG kDontCallForThreads = 0x00040000;

LoaderEntry* FindLoaderEntry(void* base) {
  const auto* teb = reinterpret_cast<const uint8_t*>(NtCurrentTeb());
  const auto* peb = *reinterpret_cast<uint8_t* const*>(teb + kTebPeb);
  auto* ldr = *reinterpret_cast<uint8_t* const*>(peb + kPebLdr);
  auto* head = reinterpret_cast<LIST_ENTRY*>(ldr + kLdrLoadOrder);
  for (LIST_ENTRY* link = head->Flink; link != head; link = link->Flink) {
    auto* entry = CONTAINING_RECORD(link, LoaderEntry, inLoadOrder);
    if (entry->dllBase == base) return entry;
  }
  return nullptr;
}

// The loader lock keeps the loader from walking its records while they are changed.
class LoaderLock {
 public:
  LoaderLock() {
    HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    lock_ =
        reinterpret_cast<Lock>(reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrLockLoaderLock")));
    unlock_ = reinterpret_cast<Unlock>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrUnlockLoaderLock")));
    if (lock_) lock_(0, nullptr, &cookie_);
  }
  ~LoaderLock() {
    if (lock_ && unlock_) unlock_(0, cookie_);
  }

 private:
  using Lock = LONG(NTAPI*)(ULONG, ULONG*, ULONG_PTR*);
  using Unlock = LONG(NTAPI*)(ULONG, ULONG_PTR);
  Lock lock_ = nullptr;
  Unlock unlock_ = nullptr;
  ULONG_PTR cookie_ = 0;
};

std::atomic<int> threadNotifications[4];

// Stands in for the module's entry point while the test runs: whatever the loader would
// deliver to the module arrives here instead.
BOOL WINAPI CountingEntry(HINSTANCE, DWORD reason, LPVOID) {
  if (reason < 4) ++threadNotifications[reason];
  return TRUE;
}

void RunThreadsThatUseTheModule(int count) {
  std::vector<std::thread> threads;
  for (int t = 0; t < count; ++t)
    threads.emplace_back([] {
      uint8_t s[6 * 4] = {}, d[9 * 5];
      ImageDesc src{6, 4, 0, 0, 0, 0, s, nullptr, nullptr};
      ImageDesc dst{9, 5, 0, 0, 0, 0, d, nullptr, nullptr};
      ScalerContext* c = Api().create();
      Api().resize(c, &src, &dst);
      Api().destroy(c);
    });
  for (auto& th : threads) th.join();
}

TEST_F(ModuleTest, ThreadNotificationsAreSwitchedOff) {
  void* base = Module().handle();
  LoaderEntry* entry = FindLoaderEntry(base);
  ASSERT_NE(entry, nullptr) << "the module is not in the loader's list";
  // The record is the module's: its entry point is the one in the module's header.
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
      static_cast<const uint8_t*>(base) + static_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
  ASSERT_EQ(entry->entryPoint,
            static_cast<uint8_t*>(base) + nt->OptionalHeader.AddressOfEntryPoint);
  EXPECT_NE(entry->flags & kDontCallForThreads, 0u)
      << "DisableThreadLibraryCalls did not take effect; flags " << std::hex << entry->flags;

  void* const moduleEntry = entry->entryPoint;
  const ULONG moduleFlags = entry->flags;
  {
    LoaderLock lock;
    entry->entryPoint = reinterpret_cast<void*>(&CountingEntry);
  }
  for (auto& n : threadNotifications) n = 0;
  RunThreadsThatUseTheModule(4);
  EXPECT_EQ(threadNotifications[DLL_THREAD_ATTACH], 0);
  EXPECT_EQ(threadNotifications[DLL_THREAD_DETACH], 0);

  // The control: with the flag cleared, the same threads are announced to the entry point,
  // so the silence above is the flag's doing and not a blind spot of this loader.
  {
    LoaderLock lock;
    entry->flags = moduleFlags & ~kDontCallForThreads;
  }
  for (auto& n : threadNotifications) n = 0;
  RunThreadsThatUseTheModule(2);
  {
    LoaderLock lock;
    entry->flags = moduleFlags;
    entry->entryPoint = moduleEntry;
  }
  EXPECT_GE(threadNotifications[DLL_THREAD_ATTACH], 2);
  EXPECT_GE(threadNotifications[DLL_THREAD_DETACH], 2);
  EXPECT_EQ(threadNotifications[DLL_PROCESS_DETACH], 0);
}

#endif

// KALDRIX_NO_JIT, read by the shipped module when a context is created (through
// GetEnvironmentVariableA in the DLL, which has no C runtime): the context then scales
// the same bytes and never gains executable memory.
TEST_F(ModuleTest, NoJitContextsGainNoExecutableMemory) {
  std::vector<uint8_t> s(300 * 40), want(30000 + 6000 + 12000), got(want.size(), 0);
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<uint8_t>(i * 7 + i / 300);
  ImageDesc src{300, 40, 100, 20, 15, 10, s.data(), s.data(), s.data()};
  ImageDesc wantDesc{
      500, 60, 200, 30, 4000, 3, want.data(), want.data() + 30000, want.data() + 36000};
  ImageDesc gotDesc{500, 60, 200, 30, 4000, 3, got.data(), got.data() + 30000, got.data() + 36000};
#if !defined(_WIN32)
  if (!MappingsAreTheProcesssOwn()) GTEST_SKIP() << "the memory map is not the program's";
#endif
  ScalerContext* plain = Api().create();
  ASSERT_EQ(Api().resize(plain, &src, &wantDesc), 3);
  Api().destroy(plain);
#if defined(_WIN32)
  SetEnvironmentVariableA("KALDRIX_NO_JIT", "1");
#else
  setenv("KALDRIX_NO_JIT", "1", 1);
#endif
  const MemoryCensus before = TakeCensus();
  ScalerContext* c = Api().create();
#if defined(_WIN32)
  SetEnvironmentVariableA("KALDRIX_NO_JIT", nullptr);
#else
  unsetenv("KALDRIX_NO_JIT");
#endif
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(Api().resize(c, &src, &gotDesc), 3);
  const MemoryCensus prepared = TakeCensus();
  Api().destroy(c);
  EXPECT_EQ(got, want);
  EXPECT_EQ(prepared.executableBytes, before.executableBytes);
  EXPECT_EQ(prepared.writableExecutableBytes, 0);
}

}  // namespace
