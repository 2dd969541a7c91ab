/* rusage OUTFILE COMMAND [ARG...]: runs COMMAND, waits for it and appends one
   line to OUTFILE: wall time, processor time (user plus system, all threads
   and the children it waited for) in microseconds, peak resident set in KiB
   (the largest of the process and those children) and the exit status. */
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static long long micros(const struct timespec *t) { return (long long)t->tv_sec * 1000000 + t->tv_nsec / 1000; }

int main(int argc, char **argv) {
  if (argc < 3) return 2;
  struct timespec t0, t1;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  int status;
  struct rusage use;
  if (wait4(pid, &status, 0, &use) < 0) return 1;
  clock_gettime(CLOCK_MONOTONIC, &t1);
  int rc = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  FILE *out = fopen(argv[1], "a");
  if (!out) return 1;
  long long cpu = (long long)use.ru_utime.tv_sec * 1000000 + use.ru_utime.tv_usec +
                  (long long)use.ru_stime.tv_sec * 1000000 + use.ru_stime.tv_usec;
  fprintf(out, "%lld %lld %ld %d\n", micros(&t1) - micros(&t0), cpu, use.ru_maxrss, rc);
  fclose(out);
  return rc;
}
