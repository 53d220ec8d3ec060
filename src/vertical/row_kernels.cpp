// On 32-bit x86 built with MMX on and SSE off: with SSE2 enabled, GCC turns __m64
// intrinsics into SSE2 code, and the module must run on processors that have MMX alone. On
// x86-64, whose baseline has SSE2, that is what GCC does, and these kernels then leave the
// MMX state untouched; the driver's emms stays harmless there.
#include "vertical/row_kernels.h"

#include <mmintrin.h>

namespace kaldrix {

#if defined(__SSE__) && !defined(__x86_64__)
#error "the 32-bit row kernels must be built without SSE"
#endif

namespace {

typedef __m64 UnalignedGroup __attribute__((aligned(1), may_alias));

// Every byte FE: clears each byte's lowest bit so a 64-bit shift right by one halves all
// eight bytes without a bit crossing into its neighbour.
const uint64_t kHalvingMask = 0xFEFEFEFEFEFEFEFEull;

inline __m64 Load(const uint8_t* p) { return *reinterpret_cast<const UnalignedGroup*>(p); }
inline void Store(uint8_t* p, __m64 v) { *reinterpret_cast<UnalignedGroup*>(p) = v; }

inline __m64 Half(__m64 v, __m64 mask) { return _mm_srli_si64(_mm_and_si64(v, mask), 1); }

// Halved bytes sum to at most 254, so 16-bit lane additions never carry between bytes.
inline __m64 Add(__m64 a, __m64 b) { return _mm_add_pi16(a, b); }

struct Quarter {
  __m64 mask;
  __m64 operator()(__m64 u, __m64 l) const {
    __m64 hu = Half(u, mask);
    return Add(Half(Add(Half(l, mask), hu), mask), hu);
  }
};

struct Halfway {
  __m64 mask;
  __m64 operator()(__m64 u, __m64 l) const { return Add(Half(u, mask), Half(l, mask)); }
};

struct Copy {
  __m64 operator()(__m64 u, __m64) const {
    // Pins the group to a vector register: left alone, GCC moves a pass-through __m64 as
    // two general-register halves and spills them to the stack in the block loop. On
    // x86-64 that register is an SSE one, where GCC keeps its __m64 values.
#if defined(__x86_64__)
    __asm__("" : "+x"(u));
#else
    __asm__("" : "+y"(u));
#endif
    return u;
  }
};

inline __m64 Mask() { return Load(reinterpret_cast<const uint8_t*>(&kHalvingMask)); }

// Blocks of four independent groups, then single groups, then the last 0..7 bytes as one
// whole group through an aligned temporary, so exactly n bytes are written.
template <typename Op>
inline void WalkRow(const uint8_t* a, const uint8_t* b, uint8_t* out, uint32_t n, Op op) {
  for (uint32_t blocks = n >> 5; blocks != 0; --blocks) {
    __m64 r0 = op(Load(a), Load(b));
    __m64 r1 = op(Load(a + 8), Load(b + 8));
    __m64 r2 = op(Load(a + 16), Load(b + 16));
    __m64 r3 = op(Load(a + 24), Load(b + 24));
    Store(out, r0);
    Store(out + 8, r1);
    Store(out + 16, r2);
    Store(out + 24, r3);
    a += 32;
    b += 32;
    out += 32;
  }
  for (uint32_t groups = (n & 31) >> 3; groups != 0; --groups) {
    Store(out, op(Load(a), Load(b)));
    a += 8;
    b += 8;
    out += 8;
  }
  if (uint32_t tail = n & 7) {
    alignas(8) uint8_t temporary[8];
    Store(temporary, op(Load(a), Load(b)));
    for (uint32_t i = 0; i < tail; ++i) out[i] = temporary[i];
  }
}

}  // namespace

void BlendQuarter(const uint8_t* upper, const uint8_t* lower, uint8_t* out, uint32_t n) {
  WalkRow(upper, lower, out, n, Quarter{Mask()});
}

void BlendHalf(const uint8_t* upper, const uint8_t* lower, uint8_t* out, uint32_t n) {
  WalkRow(upper, lower, out, n, Halfway{Mask()});
}

void CopyRow(const uint8_t* src, uint8_t* dst, uint32_t n) { WalkRow(src, src, dst, n, Copy{}); }

}  // namespace kaldrix
