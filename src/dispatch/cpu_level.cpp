#include "dispatch/cpu_level.h"

#include <cpuid.h>

namespace kaldrix {

namespace {

// CPUID leaf 1, edx and ecx; leaf 7 (subleaf 0), ebx.
const uint32_t kEdxMmx = 1u << 23;
const uint32_t kEdxSse2 = 1u << 26;
const uint32_t kEcxSsse3 = 1u << 9;
const uint32_t kEcxOsxsave = 1u << 27;
const uint32_t kEcxAvx = 1u << 28;
const uint32_t kEbxAvx2 = 1u << 5;
const uint32_t kEbxErms = 1u << 9;
// XCR0: the system saves the SSE (bit 1) and the upper YMM (bit 2) state.
const uint64_t kXcr0SseYmm = 6;

// Not yet detected. Stored and read with relaxed atomics: the value is a pure function of
// the processor, so racing first calls agree and nothing else depends on the ordering.
const int32_t kUnknown = -1;
int32_t gDetected = kUnknown;

// Lowered only by tests and benchmarks; the modules export nothing that sets it.
int32_t gCap = kCpuLevelCount;

// The copy traits in one word, so one relaxed load reads them whole: bit 0 says they are
// known, bit 1 is ERMS, bits 10 and up the last-level cache in KiB.
const uint32_t kTraitsKnown = 1;
const uint32_t kTraitsString = 2;
const int kTraitsKibShift = 10;
uint32_t gCopyTraits = 0;

uint32_t PackTraits(CopyTraits t) {
  return kTraitsKnown | (t.stringCopy ? kTraitsString : 0) |
         (t.lastLevelCacheBytes >> 10) << kTraitsKibShift;
}

// The largest data or unified cache that CPUID's deterministic cache leaf describes (leaf 4
// on Intel, 0x8000001D on AMD, the same layout), in bytes; 0 when it describes none.
uint32_t LargestCache(uint32_t leaf) {
  uint64_t largest = 0;
  for (uint32_t sub = 0; sub < 16; ++sub) {
    uint32_t a, b, c, d;
    __cpuid_count(leaf, sub, a, b, c, d);
    const uint32_t type = a & 31;  // 0: no more caches; 2: instructions only
    if (type == 0) break;
    if (type == 2) continue;
    const uint64_t bytes =
        uint64_t{(b >> 22) + 1} * (((b >> 12) & 0x3FF) + 1) * ((b & 0xFFF) + 1) * (uint64_t{c} + 1);
    if (bytes > largest) largest = bytes;
  }
  return largest > 0xFFFFFFFFu ? 0xFFFFFC00u : static_cast<uint32_t>(largest);
}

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

CopyTraits DetectCopyTraits() {
  CopyTraits t{false, 0};
  uint32_t a, b, c, d;
  // Unsigned whatever the compiler's cpuid.h returns (GCC's is unsigned, clang's int).
  const uint32_t maxLeaf = static_cast<uint32_t>(__get_cpuid_max(0, nullptr));
  if (maxLeaf >= 7) {
    __cpuid_count(7, 0, a, b, c, d);
    t.stringCopy = (b & kEbxErms) != 0;
  }
  __cpuid(0, a, b, c, d);
  const bool amd = b == 0x68747541u;  // "Auth"enticAMD
  if (amd) {
    const uint32_t maxExtended = static_cast<uint32_t>(__get_cpuid_max(0x80000000u, nullptr));
    if (maxExtended >= 0x8000001Du) t.lastLevelCacheBytes = LargestCache(0x8000001Du);
  } else if (maxLeaf >= 4) {
    t.lastLevelCacheBytes = LargestCache(4);
  }
  return t;
}

CopyTraits ActiveCopyTraits() {
  uint32_t packed = __atomic_load_n(&gCopyTraits, __ATOMIC_RELAXED);
  if (!(packed & kTraitsKnown)) {
    packed = PackTraits(DetectCopyTraits());
    __atomic_store_n(&gCopyTraits, packed, __ATOMIC_RELAXED);
  }
  return CopyTraits{(packed & kTraitsString) != 0, (packed >> kTraitsKibShift) << 10};
}

void SetCopyTraits(CopyTraits traits) {
  __atomic_store_n(&gCopyTraits, PackTraits(traits), __ATOMIC_RELAXED);
}

void SetCpuLevelCap(CpuLevel cap) { __atomic_store_n(&gCap, int32_t{cap}, __ATOMIC_RELAXED); }

CpuLevel CpuLevelCap() { return static_cast<CpuLevel>(__atomic_load_n(&gCap, __ATOMIC_RELAXED)); }

}  // namespace kaldrix
