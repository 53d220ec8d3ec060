// 64-bit integer division for the plan builders. On IA-32 the compiler would call
// libgcc's 64-bit division helpers, which the module does not link, so the quotients are
// formed from 32-bit divides; on x86-64 they are the processor's own. Integer quotients
// are exact either way, so every build gets the same plans.
#pragma once

#include <stdint.h>

namespace kaldrix {

// n / d for d < 2^32, with the remainder. The second 32-bit divide's quotient fits 32
// bits because its high half, the first divide's remainder, is below d.
inline uint64_t DivideNarrow(uint64_t n, uint32_t d, uint64_t* remainder = nullptr) {
#if defined(__i386__)
  const uint32_t high = static_cast<uint32_t>(n >> 32);
  uint32_t low = static_cast<uint32_t>(n), rest = high % d;
  __asm__("divl %2" : "+a"(low), "+d"(rest) : "rm"(d) : "cc");
  if (remainder) *remainder = rest;
  return uint64_t{high / d} << 32 | low;
#else
  if (remainder) *remainder = n % d;
  return n / d;
#endif
}

// n / d for any d > 0. A divisor of 32 bits or more leaves a quotient below 2^32: it is
// estimated from the divisor's top 32 bits, rounded up (never too large), then raised by
// the few units the estimate can fall short.
inline uint64_t DivideWide(uint64_t n, uint64_t d) {
  if (d <= 0xFFFFFFFFu) return DivideNarrow(n, static_cast<uint32_t>(d));
#if defined(__i386__)
  int shift = 0;
  while ((d >> shift) > 0xFFFFFFFFu) ++shift;
  const uint64_t top = (d >> shift) + 1;
  uint64_t q =
      top > 0xFFFFFFFFu ? (n >> shift) >> 32 : DivideNarrow(n >> shift, static_cast<uint32_t>(top));
  uint64_t rest = n - q * d;
  while (rest >= d) {
    rest -= d;
    ++q;
  }
  return q;
#else
  return n / d;
#endif
}

// floor(n / d) for any n and d > 0.
inline int64_t FloorDivide(int64_t n, uint64_t d) {
  if (n >= 0) return static_cast<int64_t>(DivideWide(static_cast<uint64_t>(n), d));
  const uint64_t magnitude = static_cast<uint64_t>(-(n + 1));  // |n| - 1, safe at INT64_MIN
  return -static_cast<int64_t>(DivideWide(magnitude, d)) - 1;
}

}  // namespace kaldrix
