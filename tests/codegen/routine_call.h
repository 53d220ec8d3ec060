// Enters generated code the way RunRowRoutine does, in the manner of checkasm: the
// registers the routine must not change are seeded with random values and read back after
// the call, together with the stack pointer and the x87 tag word. RunRowRoutine itself, a
// C function, goes through CallChecked in support/checked_call.h.
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>

#include "support/checked_call.h"

// On x86-64 every field is 64 bits wide and names the whole register (rbx for ebx, and so
// on); routine_call.S addresses them by their index.
struct CheckedRegisters {
  // In: seeds. The routine is entered with esi and edi at its rows; ebx, ebp and eax are
  // seeded.
  RegisterWord ebxIn, ebpIn, eaxIn;
  // Out: the registers as the routine left them.
  RegisterWord ebxOut, ebpOut, esiOut, ediOut, eaxOut;
  // esp after the call minus esp before it.
  RegisterWord espDelta;
  // x87 tag word after the call: 0xFFFF when no MMX state was left behind.
  RegisterWord fpuTags;
#if defined(__x86_64__)
  // r8 to r15, which the routine never names: seeded from ebxIn and ebpIn.
  uint64_t extraIn[8], extraOut[8];
#endif
};

extern "C" {
// Enters routine with esi = src, edi = dst and the other registers from the seeds, by a
// near call.
void CheckedRowRoutineCallSeeded(const uint8_t* routine, const uint8_t* src, uint8_t* dst,
                                 CheckedRegisters* regs);
}

inline void CheckedRowRoutineCall(const uint8_t* routine, const uint8_t* src, uint8_t* dst,
                                  CheckedRegisters* regs) {
#if defined(__x86_64__)
  const SavedRegisters seeds = SeedRegisters(static_cast<uint32_t>(regs->ebxIn ^ regs->ebpIn));
  for (int k = 0; k < 8; ++k) regs->extraIn[k] = seeds.general[k % kSavedGeneralRegisters] + k;
#endif
  CheckedRowRoutineCallSeeded(routine, src, dst, regs);
}

// What a routine must leave as it found it, whatever it computes: the epilogue moves esi
// and edi back to the rows it was entered with (all 64 bits of rsi and rdi on x86-64); ebp
// and esp are unchanged; al and ah are its only use of eax; it uses no MMX, and on x86-64
// it leaves r8 to r15 alone.
inline void ExpectRoutineKeptRegisters(const CheckedRegisters& regs, const uint8_t* src,
                                       const uint8_t* dst) {
  EXPECT_EQ(regs.esiOut, reinterpret_cast<uintptr_t>(src));
  EXPECT_EQ(regs.ediOut, reinterpret_cast<uintptr_t>(dst));
  EXPECT_EQ(regs.ebpOut, regs.ebpIn);
  EXPECT_EQ(regs.espDelta, 0u);
  EXPECT_EQ(regs.eaxOut >> 16, regs.eaxIn >> 16);
  EXPECT_EQ(regs.fpuTags, 0xFFFFu) << "x87/MMX state left behind";
#if defined(__x86_64__)
  for (int k = 0; k < 8; ++k) EXPECT_EQ(regs.extraOut[k], regs.extraIn[k]) << "r" << 8 + k;
#endif
}
