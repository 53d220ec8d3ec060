/* Preloaded into kaldrix-scale to fail every request for executable memory: with EACCES,
 * as a system with a strict no-execmem policy refuses it (the library then scales without
 * generated code), or, with KALDRIX_REFUSE_ERRNO=ENOMEM, as a passing shortage would (the
 * library cannot prepare a plane, and the tool must say so). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

int mprotect(void* addr, size_t len, int prot) {
  static int (*real)(void*, size_t, int);
  if (prot & PROT_EXEC) {
    const char* how = getenv("KALDRIX_REFUSE_ERRNO");
    errno = how && strcmp(how, "ENOMEM") == 0 ? ENOMEM : EACCES;
    return -1;
  }
  if (real == NULL) *(void**)&real = dlsym(RTLD_NEXT, "mprotect");
  return real(addr, len, prot);
}
