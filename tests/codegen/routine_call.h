// Enters generated code the way RunRowRoutine does, in the manner of checkasm: the
// registers the routine must not change are seeded with random values and read back after
// the call, together with the stack pointer and the x87 tag word. RunRowRoutine itself, a
// cdecl function, goes through CallChecked in support/checked_call.h.
#pragma once

#include <gtest/gtest.h>
#include <stdint.h>

struct CheckedRegisters {
  // In: seeds. The routine is entered with esi and edi at its rows; ebx, ebp and eax are
  // seeded.
  uint32_t ebxIn, ebpIn, eaxIn;
  // Out: the registers as the routine left them.
  uint32_t ebxOut, ebpOut, esiOut, ediOut, eaxOut;
  // esp after the call minus esp before it.
  int32_t espDelta;
  // x87 tag word after the call: 0xFFFF when no MMX state was left behind.
  uint32_t fpuTags;
};

extern "C" {
// Enters routine with esi = src, edi = dst and ebx, ebp, eax from the seeds, by a near
// call.
void CheckedRowRoutineCall(const uint8_t* routine, const uint8_t* src, uint8_t* dst,
                           CheckedRegisters* regs);
}

// What a routine must leave as it found it, whatever it computes: the epilogue moves esi
// and edi back to the rows it was entered with; ebp and esp are unchanged; al and ah are
// its only use of eax; it uses no MMX.
inline void ExpectRoutineKeptRegisters(const CheckedRegisters& regs, const uint8_t* src,
                                       const uint8_t* dst) {
  EXPECT_EQ(regs.esiOut, reinterpret_cast<uintptr_t>(src));
  EXPECT_EQ(regs.ediOut, reinterpret_cast<uintptr_t>(dst));
  EXPECT_EQ(regs.ebpOut, regs.ebpIn);
  EXPECT_EQ(regs.espDelta, 0);
  EXPECT_EQ(regs.eaxOut >> 16, regs.eaxIn >> 16);
  EXPECT_EQ(regs.fpuTags, 0xFFFFu) << "x87/MMX state left behind";
}
