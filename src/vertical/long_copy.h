// The ways a long copy can take on the faster levels: vector stores through the cache,
// rep movsb where the processor does it fastest (ERMS: microcode moves whole lines), or
// stores that stream around the cache once the copy outgrows the last-level cache, where
// cached stores would only evict what the next work needs and read each line first.
#pragma once

#include <stdint.h>

#include "dispatch/cpu_level.h"

namespace kaldrix {

// Below this rep movsb's start-up outweighs what it saves over a vector loop.
const uint32_t kStringCopyBytes = 4096;

enum class LongCopyWay { kVector, kString, kStream };

inline LongCopyWay LongCopyWayFor(uint32_t n) {
  const CopyTraits t = ActiveCopyTraits();
  if (t.lastLevelCacheBytes != 0 && n > t.lastLevelCacheBytes) return LongCopyWay::kStream;
  return t.stringCopy ? LongCopyWay::kString : LongCopyWay::kVector;
}

inline void StringCopy(const uint8_t* src, uint8_t* dst, uint32_t n) {
  uintptr_t count = n;
  __asm__ volatile("rep movsb" : "+S"(src), "+D"(dst), "+c"(count) : : "memory");
}

}  // namespace kaldrix
