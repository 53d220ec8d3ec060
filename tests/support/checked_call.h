// A checked call in the manner of the usual assembly test harnesses: the callee-saved
// registers go in with chosen values and their values on the way out are handed back, so
// a test can see whether a function (or anything it calls that fails to restore them, the
// generated row routines included) left ebx, esi, edi or ebp changed.
#pragma once

#include <stdint.h>

#include <type_traits>

struct SavedRegisters {
  uint32_t ebx, esi, edi, ebp;
};

const int kCheckedCallArguments = 11;

// Calls the cdecl function at fn with eleven 32-bit arguments (a function that takes fewer
// ignores the rest), ebx, esi, edi and ebp loaded from *in; stores what they hold after the
// call into *out and returns eax.
extern "C" uint32_t CheckedCall(uintptr_t fn, const uint32_t* args, const SavedRegisters* in,
                                SavedRegisters* out);

template <typename T>
uint32_t ArgumentWord(T value) {
  if constexpr (std::is_pointer<T>::value) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value));
  } else {
    return static_cast<uint32_t>(value);
  }
}

template <typename Fn, typename... Args>
uint32_t CallChecked(Fn* fn, const SavedRegisters& in, SavedRegisters* out, Args... args) {
  static_assert(sizeof...(Args) <= kCheckedCallArguments, "too many arguments");
  const uint32_t words[kCheckedCallArguments] = {ArgumentWord(args)...};
  return CheckedCall(reinterpret_cast<uintptr_t>(fn), words, &in, out);
}

inline bool SameRegisters(const SavedRegisters& a, const SavedRegisters& b) {
  return a.ebx == b.ebx && a.esi == b.esi && a.edi == b.edi && a.ebp == b.ebp;
}
