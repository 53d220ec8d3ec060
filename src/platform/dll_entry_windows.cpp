// The Windows module's own entry point and the little it needs from a C runtime it is
// linked without.
#include <windows.h>

// The module's description text, quotes included, kept in the image for tools that look
// for it there.
extern "C" __attribute__((used)) const char kaldrixDescription[] = "\"Kaldrix API With MMX\"";

extern "C" BOOL WINAPI DllEntry(HINSTANCE instance, DWORD reason, LPVOID) {
  // The library keeps no per-thread state, so thread attach and detach need not reach it.
  if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
  return TRUE;
}

// GCC may emit calls to these for block copies and clears even in freestanding code.
extern "C" void* memset(void* dst, int value, size_t n) {
  volatile unsigned char* d = static_cast<unsigned char*>(dst);
  while (n--) *d++ = static_cast<unsigned char>(value);
  return dst;
}

extern "C" void* memcpy(void* dst, const void* src, size_t n) {
  volatile unsigned char* d = static_cast<unsigned char*>(dst);
  const unsigned char* s = static_cast<const unsigned char*>(src);
  while (n--) *d++ = *s++;
  return dst;
}
