// What the x87/MMX register file looks like to the next floating-point instruction.
#pragma once

#include <stdint.h>

// The tag word as fnstenv stores it: 0xFFFF when all eight registers are empty, which is
// what emms leaves behind. Any MMX instruction marks all eight registers in use (fnstenv
// then reports each as valid, zero or special by its contents, never as empty), and an x87
// instruction that finds them in use computes garbage, so code that uses MMX without
// a final emms breaks its callers' floating point. fldenv puts back the control word that
// fnstenv masks.
inline uint16_t X87TagWord() {
  uint32_t env[7];
  __asm__ volatile("fnstenv %0\n\tfldenv %0" : "=m"(env) : : "memory");
  return static_cast<uint16_t>(env[2]);
}

inline void ClearMmxState() { __asm__ volatile("emms"); }

// Touches an MMX register without clearing the state afterwards. No clobber is named: the
// tests are built without MMX code generation, so the compiler keeps nothing in mm0.
inline void DirtyMmxState() { __asm__ volatile("pxor %mm0, %mm0"); }
