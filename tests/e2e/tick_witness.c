/* tick_witness: the fake core's own processor ticks, read at the moments
   the CPU watch prints, so that a test can check the watch's figures.

     tick_witness PID TICKS PROGRAM [ARG...]

   Runs PROGRAM with its standard output through a pipe, copies everything it
   writes to this standard output, and after each piece read appends a line
   "BYTES PROCESS TOTAL" to the file TICKS: the bytes copied so far, PID's
   user plus system ticks (/proc/PID/stat) and the sum of the aggregate line
   of /proc/stat, read right then. The watch samples just before it writes
   a progress frame, so the line whose BYTES end a frame holds the ticks at
   the sample the frame shows, give or take the wake-up of this program (its
   first sample, though, comes after its header, once it has opened its
   files).
   SIGINT and SIGTERM are passed on to PROGRAM. Exits with PROGRAM's status,
   or 128 + the signal that ended it. Linked statically: it runs on the bare
   device too. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

static pid_t child;

static void passOn(int sig) {
  if (child > 0) kill(child, sig);
}

/* The whole of a small file, NUL-terminated; 0 bytes when it can't be read. */
static void readSmall(const char *path, char *buf, size_t size) {
  buf[0] = 0;
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  size_t have = 0;
  for (ssize_t n; have + 1 < size && (n = read(fd, buf + have, size - 1 - have)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    have += (size_t)n;
  }
  buf[have] = 0;
  close(fd);
}

static unsigned long long processTicks(const char *pid) {
  char path[64], buf[4096];
  snprintf(path, sizeof path, "/proc/%s/stat", pid);
  readSmall(path, buf, sizeof buf);
  char *p = strrchr(buf, ')');
  if (!p) return 0;
  unsigned long long utime = 0, stime = 0;
  /* after ")": state and ten more fields, then utime and stime */
  if (sscanf(p + 1, " %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %llu %llu", &utime, &stime) != 2) return 0;
  return utime + stime;
}

static unsigned long long totalTicks(void) {
  char buf[1 << 16];
  readSmall("/proc/stat", buf, sizeof buf);
  if (strncmp(buf, "cpu ", 4) != 0) return 0;
  unsigned long long sum = 0, v;
  char *p = buf + 4, *end;
  while (*p && *p != '\n') {
    v = strtoull(p, &end, 10);
    if (end == p) break;
    sum += v;
    p = end;
  }
  return sum;
}

int main(int argc, char **argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: tick_witness PID TICKS PROGRAM [ARG...]\n");
    return 2;
  }
  FILE *ticks = fopen(argv[2], "we"); /* not passed on to PROGRAM */
  if (!ticks) {
    perror(argv[2]);
    return 2;
  }
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    perror("pipe");
    return 2;
  }
  struct sigaction action = {0};
  action.sa_handler = passOn;
  sigaction(SIGINT, &action, NULL);
  sigaction(SIGTERM, &action, NULL);
  child = fork();
  if (child == 0) {
    dup2(ends[1], STDOUT_FILENO);
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    execvp(argv[3], argv + 3);
    perror(argv[3]);
    _exit(127);
  }
  close(ends[1]);
  unsigned long long copied = 0;
  char buf[4096];
  for (;;) {
    ssize_t n = read(ends[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    unsigned long long process = processTicks(argv[1]), total = totalTicks();
    for (ssize_t at = 0; at < n;) {
      ssize_t w = write(STDOUT_FILENO, buf + at, (size_t)(n - at));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) break;
      at += w;
    }
    copied += (unsigned long long)n;
    fprintf(ticks, "%llu %llu %llu\n", copied, process, total);
    fflush(ticks);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  fclose(ticks);
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}
