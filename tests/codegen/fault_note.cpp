#include "fault_note.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#if !defined(_WIN32) && !defined(__SANITIZE_ADDRESS__)
#include <signal.h>
#include <unistd.h>
#define KALDRIX_FAULT_NOTE 1
#endif

namespace {

char note[256];

#ifdef KALDRIX_FAULT_NOTE
void OnFault(int) {
  // Only async-signal-safe calls; SA_RESETHAND has put the default action back, so the
  // faulting instruction, run again on return, ends the process as before.
  static const char prefix[] = "fault while running: ";
  ssize_t ignored = write(2, prefix, sizeof prefix - 1);
  ignored = write(2, note, strlen(note));
  ignored = write(2, "\n", 1);
  (void)ignored;
}

void Install() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = OnFault;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  sigaction(SIGSEGV, &action, nullptr);
  sigaction(SIGBUS, &action, nullptr);
  sigaction(SIGILL, &action, nullptr);
}
#endif

}  // namespace

void NoteCase(const char* format, ...) {
#ifdef KALDRIX_FAULT_NOTE
  Install();
#endif
  va_list args;
  va_start(args, format);
  vsnprintf(note, sizeof note, format, args);
  va_end(args);
}
