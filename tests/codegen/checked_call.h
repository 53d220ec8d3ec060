// Calls through which the tests run generated code and RunRowRoutine, in the manner of
// checkasm: registers the callee must not change are seeded with random values and read
// back after the call, together with the stack pointer and the x87 tag word.
#pragma once

#include <stdint.h>

struct CheckedRegisters {
  // In: seeds. A routine is entered with esi and edi at its rows, so only ebx and ebp are
  // seeded for it; RunRowRoutine gets all four.
  uint32_t ebxIn, ebpIn, esiIn, ediIn;
  // Out: the registers as the callee left them.
  uint32_t ebxOut, ebpOut, esiOut, ediOut;
  // esp after the call minus esp before it.
  int32_t espDelta;
  // x87 tag word after the call: 0xFFFF when no MMX state was left behind.
  uint32_t fpuTags;
};

extern "C" {
// Enters routine with esi = src, edi = dst and ebx, ebp from the seeds, by a near call.
void CheckedRowRoutineCall(const uint8_t* routine, const uint8_t* src, uint8_t* dst,
                           CheckedRegisters* regs);
// Calls RunRowRoutine(src, dst, routine) with ebx, ebp, esi and edi seeded.
void CheckedRunRowRoutine(const uint8_t* routine, const uint8_t* src, uint8_t* dst,
                          CheckedRegisters* regs);
}
