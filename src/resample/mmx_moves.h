// What the MMX level's kernels share: the build they need (on 32-bit x86 MMX on and SSE
// off, so that these are MMX instructions and the band driver's emms covers them) and
// their unaligned 8-byte loads and stores.
#pragma once

#include <mmintrin.h>
#include <string.h>

#if defined(__SSE__) && !defined(__x86_64__)
#error "the 32-bit MMX kernels must be built without SSE"
#endif

namespace kaldrix {

inline __m64 Load8(const void* p) {
  __m64 v;
  memcpy(&v, p, 8);
  return v;
}

inline void Store8(void* p, __m64 v) { memcpy(p, &v, 8); }

}  // namespace kaldrix
