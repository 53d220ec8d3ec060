// A module that breaks every rule the shipped one keeps, so that the file check is seen
// to reject each fault rather than to pass by not looking: a name export, SSE2 and P6
// code (AVX2 code and an MMX register on x86-64), a static constructor and thread-local data
// (a TLS directory on Windows).
#include <emmintrin.h>
#include <stdint.h>

#if defined(_WIN32)
#define FAULTY_EXPORT extern "C" __declspec(dllexport)
#else
#define FAULTY_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {
struct Counter {
  Counter() : value(1) {}
  volatile int value;
};
Counter counter;
thread_local int perThread = 3;
}  // namespace

FAULTY_EXPORT void DoubleFour(int32_t* p) {
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_add_epi32(v, v));
}

FAULTY_EXPORT int Pick(int a, int b) { return a < b ? b + counter.value : a + perThread; }

FAULTY_EXPORT int Larger(int a, int b) { return a > b ? a : b; }

#if defined(__x86_64__)
FAULTY_EXPORT void ClearWithMmx() { __asm__ volatile("pxor %%mm0, %%mm0\n\temms" ::: "memory"); }
#endif
