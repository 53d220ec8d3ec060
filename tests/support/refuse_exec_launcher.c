/* Runs a program in a process that may not gain executable memory, as a hardened service
 * runs (systemd's MemoryDenyWriteExecute=yes, container runtimes):
 *
 *   refuse_exec_launcher [--seccomp] PROGRAM [ARGS...]
 *
 * The kernel's memory-deny-write-execute rule (PR_SET_MDWE) where it has one, or with
 * --seccomp, or on older kernels, a seccomp filter refusing mprotect and pkey_mprotect
 * with PROT_EXEC and mmap (mmap2) with PROT_WRITE | PROT_EXEC, as systemd installs there.
 * Both refuse with EACCES and survive the exec; the launcher checks that the refusal is in
 * force before it runs the program, so a run that passes proves the program met it. */
#define _GNU_SOURCE
#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef PR_SET_MDWE
#define PR_SET_MDWE 65
#endif
#ifndef PR_MDWE_REFUSE_EXEC_GAIN
#define PR_MDWE_REFUSE_EXEC_GAIN 1
#endif

/* The calls by number on each x86 system-call interface, so that a 32-bit launcher can run
 * a 64-bit program and the other way round: i386 and x86-64 mprotect, pkey_mprotect and
 * mmap2 or mmap (the old i386 mmap takes its arguments in memory; glibc uses mmap2). */
enum { kI386Mprotect = 125, kI386PkeyMprotect = 380, kI386Mmap2 = 192 };
enum { kX64Mprotect = 10, kX64PkeyMprotect = 329, kX64Mmap = 9 };

/* The low 32 bits of argument n (x86 is little-endian). */
#define ARG(n) (offsetof(struct seccomp_data, args) + 8 * (n))
#define REFUSE (SECCOMP_RET_ERRNO | (EACCES & SECCOMP_RET_DATA))

static int InstallFilter(void) {
  /* Jump offsets count instructions skipped; the comments number the instructions. */
  struct sock_filter code[] = {
      /* 0 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
      /* 1 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_I386, 0, 5),
      /* 2 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      /* 3 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kI386Mprotect, 9, 0),
      /* 4 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kI386PkeyMprotect, 8, 0),
      /* 5 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kI386Mmap2, 10, 0),
      /* 6 */ BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      /* 7 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, 4),
      /* 8 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      /* 9 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kX64Mprotect, 3, 0),
      /* 10 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kX64PkeyMprotect, 2, 0),
      /* 11 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kX64Mmap, 4, 0),
      /* 12 */ BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      /* 13: mprotect, pkey_mprotect: refused when PROT_EXEC is asked for */
      /* 13 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, ARG(2)),
      /* 14 */ BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, PROT_EXEC, 0, 4),
      /* 15 */ BPF_STMT(BPF_RET | BPF_K, REFUSE),
      /* 16: mmap: refused when both PROT_WRITE and PROT_EXEC are asked for */
      /* 16 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, ARG(2)),
      /* 17 */ BPF_STMT(BPF_ALU | BPF_AND | BPF_K, PROT_WRITE | PROT_EXEC),
      /* 18 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, PROT_WRITE | PROT_EXEC, 1, 0),
      /* 19 */ BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      /* 20 */ BPF_STMT(BPF_RET | BPF_K, REFUSE),
  };
  struct sock_fprog prog = {sizeof code / sizeof code[0], code};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return -1;
  return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog);
}

/* A writable page may not become executable, nor a page be mapped writable and executable.
 * The system call itself, past any mprotect a test preloads. */
static int RefusalInForce(void) {
  void* page = mmap(NULL, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) return 0;
  const int gained =
      syscall(SYS_mprotect, page, 4096, PROT_READ | PROT_EXEC) == 0 || errno != EACCES;
  munmap(page, 4096);
  void* both =
      mmap(NULL, 4096, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (both != MAP_FAILED) munmap(both, 4096);
  return !gained && both == MAP_FAILED;
}

int main(int argc, char** argv) {
  int first = 1;
  int seccomp = 0;
  if (argc > 1 && strcmp(argv[1], "--seccomp") == 0) {
    seccomp = 1;
    first = 2;
  }
  if (first >= argc) {
    fprintf(stderr, "usage: %s [--seccomp] PROGRAM [ARGS...]\n", argv[0]);
    return 2;
  }
  const char* how = "memory-deny-write-execute";
  if (seccomp || prctl(PR_SET_MDWE, PR_MDWE_REFUSE_EXEC_GAIN, 0, 0, 0) != 0) {
    how = "a seccomp filter";
    if (InstallFilter() != 0) {
      perror("refuse_exec_launcher: seccomp");
      return 2;
    }
  }
  if (!RefusalInForce()) {
    fprintf(stderr, "refuse_exec_launcher: %s is set but executable memory is not refused\n", how);
    return 2;
  }
  execv(argv[first], argv + first);
  perror("refuse_exec_launcher: exec");
  return 2;
}
