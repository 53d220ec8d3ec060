// The attributes that let one function use a faster level's instructions while the rest of
// the library keeps the MMX baseline. Only the level files (*_sse2, *_ssse3, *_avx2) use
// them; the module check holds them to that.
#pragma once

namespace kaldrix {

#define KALDRIX_SSE2 __attribute__((target("sse2")))
#define KALDRIX_SSSE3 __attribute__((target("ssse3")))
#define KALDRIX_AVX2 __attribute__((target("avx2")))

}  // namespace kaldrix
