/* The client as an MSVC-style program: compiled for the MSVC target and linked by an
 * MSVC-compatible linker against KALDRIX.lib alone, with no C runtime (the build machine
 * has none for that target), so it speaks to the system directly. */
#include "client_scale.h"

/* The system's convention: __stdcall on 32-bit x86, the only one there is on x86-64. */
#if defined(_M_IX86)
#define SYSTEM_CALL __stdcall
#else
#define SYSTEM_CALL
#endif

__declspec(dllimport) void* SYSTEM_CALL GetStdHandle(unsigned long handle);
__declspec(dllimport) int SYSTEM_CALL WriteFile(void* file, const void* data, unsigned long size,
                                                unsigned long* written, void* overlapped);
__declspec(dllimport) void SYSTEM_CALL ExitProcess(unsigned int status);

void __cdecl ClientStart(void) {
  static const char kOk[] = "MSVC-style client: all samples right\n";
  static const char kWrong[] = "MSVC-style client: samples wrong\n";
  unsigned long written;
  int32_t rows = 0;
  int ok = ScaleRamp(&rows) == 0 && rows == kHeight / 2 && ScaleRampFrames() == 0 &&
           ScaleRamp16() == 0 && kaldrix_version()[0] == (char)('0' + KALDRIX_VERSION_MAJOR);
  const char* text = ok ? kOk : kWrong;
  unsigned long size = ok ? sizeof(kOk) - 1 : sizeof(kWrong) - 1;
  WriteFile(GetStdHandle((unsigned long)-11), text, size, &written, 0); /* standard output */
  ExitProcess(ok ? 0 : 1);
}
