// A checked call in the manner of the usual assembly test harnesses: the callee-saved
// registers of the target's C calling convention go in with chosen values and their values
// on the way out are handed back, so a test can see whether a function (or anything it
// calls that fails to restore them, the generated row routines included) left one changed.
//
// Which registers those are:
// - 32-bit x86 (cdecl): ebx, esi, edi, ebp;
// - System V AMD64: rbx, rbp, r12 to r15;
// - Microsoft x64: rbx, rbp, rdi, rsi, r12 to r15, and xmm6 to xmm15.
#pragma once

#include <stdint.h>
#include <string.h>

#include <type_traits>

#if defined(__x86_64__)
#if defined(_WIN32)
const int kSavedGeneralRegisters = 8;  // rbx, rbp, rdi, rsi, r12, r13, r14, r15
const int kSavedVectorRegisters = 10;  // xmm6 .. xmm15
#else
const int kSavedGeneralRegisters = 6;  // rbx, rbp, r12, r13, r14, r15
const int kSavedVectorRegisters = 0;
#endif
typedef uint64_t RegisterWord;
#else
const int kSavedGeneralRegisters = 4;  // ebx, esi, edi, ebp
const int kSavedVectorRegisters = 0;
typedef uint32_t RegisterWord;
#endif

// The layout checked_call.S reads and writes: the general registers in the order above,
// then, on Microsoft x64, each xmm register as two 64-bit halves.
struct SavedRegisters {
  RegisterWord general[kSavedGeneralRegisters];
  uint64_t vector[kSavedVectorRegisters > 0 ? 2 * kSavedVectorRegisters : 1];
};

// Distinct values for every saved register from one seed, with both halves of every
// 64-bit register set, so a 32-bit write that clears an upper half shows.
inline SavedRegisters SeedRegisters(uint32_t seed) {
  SavedRegisters r{};
  uint64_t x = seed * 0x9E3779B97F4A7C15ull + 0x6A09E667F3BCC909ull;
  auto next = [&x]() {
    x += 0x9E3779B97F4A7C15ull;
    uint64_t z = x;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return (z ^ (z >> 31)) | 0x8000000100000001ull;
  };
  for (RegisterWord& g : r.general) g = static_cast<RegisterWord>(next());
  for (uint64_t& v : r.vector) v = next();
  return r;
}

const int kCheckedCallArguments = 11;

// Calls the C function at fn with eleven register-sized arguments (a function that takes
// fewer ignores the rest), the saved registers loaded from *in; stores what they hold
// after the call into *out and returns the result register. On x86-64 the stack is
// 16-byte aligned at the call.
extern "C" RegisterWord CheckedCall(uintptr_t fn, const RegisterWord* args,
                                    const SavedRegisters* in, SavedRegisters* out);

template <typename T>
RegisterWord ArgumentWord(T value) {
  if constexpr (std::is_pointer<T>::value) {
    return static_cast<RegisterWord>(reinterpret_cast<uintptr_t>(value));
  } else {
    // A 32-bit argument fills the low half of its register or stack slot; the callee reads
    // nothing above it.
    return static_cast<RegisterWord>(static_cast<uint32_t>(value));
  }
}

template <typename Fn, typename... Args>
uint32_t CallChecked(Fn* fn, const SavedRegisters& in, SavedRegisters* out, Args... args) {
  static_assert(sizeof...(Args) <= kCheckedCallArguments, "too many arguments");
  const RegisterWord words[kCheckedCallArguments] = {ArgumentWord(args)...};
  return static_cast<uint32_t>(CheckedCall(reinterpret_cast<uintptr_t>(fn), words, &in, out));
}

inline bool SameRegisters(const SavedRegisters& a, const SavedRegisters& b) {
  return memcmp(a.general, b.general, sizeof a.general) == 0 &&
         (kSavedVectorRegisters == 0 || memcmp(a.vector, b.vector, sizeof a.vector) == 0);
}
