// Enters generated code the way RunRowRoutine does, in the manner of checkasm: the
// registers the routine must not change are seeded with random values and read back after
// the call, together with the stack pointer and the x87 tag word. RunRowRoutine itself, a
// cdecl function, goes through CallChecked in support/checked_call.h.
#pragma once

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
