// A fault inside generated code (a read past a guard page, an illegal instruction) ends the
// test binary before GoogleTest can report which case it was running. NoteCase names the
// case; a fault then prints that name to stderr before the process dies of the signal.
// POSIX only, and not under AddressSanitizer, whose own fault report already says more.
#pragma once

void NoteCase(const char* format, ...) __attribute__((format(printf, 1, 2)));
