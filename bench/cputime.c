/* cputime OUTFILE COMMAND [ARG...]: runs COMMAND, waits for it and writes its
   processor time (user plus system, all threads, in microseconds) to OUTFILE. */
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv) {
  if (argc < 3) return 2;
  pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  int status;
  struct rusage use;
  if (wait4(pid, &status, 0, &use) < 0) return 1;
  FILE *out = fopen(argv[1], "w");
  if (!out) return 1;
  long long us = (long long)use.ru_utime.tv_sec * 1000000 + use.ru_utime.tv_usec +
                 (long long)use.ru_stime.tv_sec * 1000000 + use.ru_stime.tv_usec;
  fprintf(out, "%lld\n", us);
  fclose(out);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
