/* peak_memory REPORT PROGRAM ARGS...: runs the program and writes its peak resident memory
 * (bytes) to REPORT; exits as the program did. A process forked from the test's Python
 * would count the interpreter's pages in its peak (the peak outlives exec); one forked from
 * this small program counts little besides the program's own. */
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: peak_memory REPORT PROGRAM ARGS...\n");
    return 125;
  }
  const pid_t child = fork();
  if (child < 0) return 125;
  if (child == 0) {
    execv(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (wait4(child, &status, 0, &usage) != child) return 125;
  FILE* report = fopen(argv[1], "w");
  if (report == NULL) return 125;
  fprintf(report, "%lld\n", (long long)usage.ru_maxrss * 1024);
  fclose(report);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}
