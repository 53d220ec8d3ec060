// The instruction-set levels the library has code for, from the Pentium MMX on. Each
// level's functions write exactly the bytes the MMX level writes; a faster level only
// gets there sooner.
#pragma once

#include <stdint.h>

namespace kaldrix {

enum CpuLevel : int32_t {
  kCpuMmx = 0,    // the generated routine and the MMX kernels: every supported processor
  kCpuSse2 = 1,   // SSE2 kernels; the generated routine for the general row pass
  kCpuSsse3 = 2,  // the planned row pass (pshufb + pmaddubsw)
  kCpuAvx2 = 3,   // the same, 32 bytes at a time
  kCpuLevelCount = 4,
};

// What this processor and system support, read afresh with CPUID (and XGETBV for AVX2:
// the system must save the YMM registers).
CpuLevel DetectCpuLevel();

// The level the library runs at: detected on first use and kept, then capped.
// Safe from any thread without a lock: every thread that races to detect stores the same
// value.
CpuLevel ActiveCpuLevel();

const char* CpuLevelName(CpuLevel level);

// Caps the level, for tests and benchmarks, which link the library's objects directly
// (kCpuLevelCount: no cap). A cap above what the processor has is ignored. Nothing in the
// library calls it and the modules do not export it: callers get no setting.
void SetCpuLevelCap(CpuLevel cap);
CpuLevel CpuLevelCap();

// What a long copy needs to choose its way: whether the processor copies fastest with rep
// movsb (ERMS, CPUID leaf 7), and the size of its last-level cache, past which a copy
// streams its stores around the cache instead of evicting everything in it (0: unknown,
// never streams). Read once with CPUID, then kept.
struct CopyTraits {
  bool stringCopy;
  uint32_t lastLevelCacheBytes;
};

CopyTraits DetectCopyTraits();
CopyTraits ActiveCopyTraits();

// Replaces the detected traits, for tests that take each way of a copy on one processor;
// nothing in the library calls it.
void SetCopyTraits(CopyTraits traits);

// Holds a cap while it lives, then puts back the one before it.
class ScopedCpuLevelCap {
 public:
  explicit ScopedCpuLevelCap(CpuLevel cap) : before_(CpuLevelCap()) { SetCpuLevelCap(cap); }
  ~ScopedCpuLevelCap() { SetCpuLevelCap(before_); }
  ScopedCpuLevelCap(const ScopedCpuLevelCap&) = delete;
  ScopedCpuLevelCap& operator=(const ScopedCpuLevelCap&) = delete;

 private:
  CpuLevel before_;
};

}  // namespace kaldrix
