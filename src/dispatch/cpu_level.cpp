#include "dispatch/cpu_level.h"

#include <cpuid.h>

namespace {

// CPUID leaf 1, edx and ecx; leaf 7 (subleaf 0), ebx.
const uint32_t kEdxMmx = 1u << 23;
const uint32_t kEdxSse2 = 1u << 26;
const uint32_t kEcxSsse3 = 1u << 9;
const uint32_t kEcxOsxsave = 1u << 27;
const uint32_t kEcxAvx = 1u << 28;
const uint32_t kEbxAvx2 = 1u << 5;
// XCR0: the system saves the SSE (bit 1) and the upper YMM (bit 2) state.
const uint64_t kXcr0SseYmm = 6;

// Not yet detected. Stored and read with relaxed atomics: the value is a pure function of
// the processor, so racing first calls agree and nothing else depends on the ordering.
const int32_t kUnknown = -1;
int32_t gDetected = kUnknown;

// Lowered only by tests and benchmarks; the modules export nothing that sets it.
int32_t gCap = kCpuLevelCount;

uint64_t ReadXcr0() {
  uint32_t lo, hi;
  // xgetbv with ecx = 0, spelled in bytes for assemblers that predate it.
  __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(lo), "=d"(hi) : "c"(0));
  return (uint64_t{hi} << 32) | lo;
}

}  // namespace

CpuLevel DetectCpuLevel() {
  uint32_t a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return kCpuMmx;
  if (!(d & kEdxMmx) || !(d & kEdxSse2)) return kCpuMmx;
  if (!(c & kEcxSsse3)) return kCpuSse2;
  const bool ymmSaved =
      (c & kEcxOsxsave) && (c & kEcxAvx) && (ReadXcr0() & kXcr0SseYmm) == kXcr0SseYmm;
  uint32_t maxLeaf = __get_cpuid_max(0, nullptr);
  if (ymmSaved && maxLeaf >= 7) {
    __cpuid_count(7, 0, a, b, c, d);
    if (b & kEbxAvx2) return kCpuAvx2;
  }
  return kCpuSsse3;
}

CpuLevel ActiveCpuLevel() {
  int32_t level = __atomic_load_n(&gDetected, __ATOMIC_RELAXED);
  if (level == kUnknown) {
    level = DetectCpuLevel();
    __atomic_store_n(&gDetected, level, __ATOMIC_RELAXED);
  }
  const int32_t cap = __atomic_load_n(&gCap, __ATOMIC_RELAXED);
  if (level > cap) level = cap;
  return static_cast<CpuLevel>(level);
}

const char* CpuLevelName(CpuLevel level) {
  switch (level) {
    case kCpuMmx:
      return "mmx";
    case kCpuSse2:
      return "sse2";
    case kCpuSsse3:
      return "ssse3";
    case kCpuAvx2:
      return "avx2";
    default:
      return "?";
  }
}

void SetCpuLevelCap(CpuLevel cap) { __atomic_store_n(&gCap, int32_t{cap}, __ATOMIC_RELAXED); }
