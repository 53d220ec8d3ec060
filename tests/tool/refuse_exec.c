/* Preloaded into kaldrix-scale to refuse every request for executable memory, as a
 * system with a strict no-execmem policy does: the library then cannot prepare a plane,
 * and the tool must say so. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stddef.h>
#include <sys/mman.h>

int mprotect(void* addr, size_t len, int prot) {
  static int (*real)(void*, size_t, int);
  if (prot & PROT_EXEC) {
    errno = EACCES;
    return -1;
  }
  if (real == NULL) *(void**)&real = dlsym(RTLD_NEXT, "mprotect");
  return real(addr, len, prot);
}
