/* frame_ticks: passes the CPU watch's output through, from standard input to
   standard output, and notes a process's ticks at the moments the watch takes
   its own samples: when the empty line that ends the watch's header arrives
   (its first sample follows that line) and when each carriage return arrives
   (each progress frame starts with one, printed right after a sample).

     frame_ticks PID LOG

   Appends to LOG one line per moment: "N USED TOTAL", N being 0 for the
   header and n for the nth carriage return, USED the process's user plus
   system ticks, TOTAL the sum of the aggregate cpu line of /proc/stat. Built
   statically for the end-to-end virtual machines, where a shell reading the
   pipe byte by byte lags behind on a busy host. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* readFile: up to size - 1 bytes of PATH, NUL-terminated; 0 on failure. */
static int readFile(const char *path, char *buf, size_t size) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  ssize_t n = read(fd, buf, size - 1);
  close(fd);
  if (n < 0) return 0;
  buf[n] = 0;
  return 1;
}

static void note(int log, const char *statPath, unsigned label) {
  char buf[4096];
  unsigned long long used = 0, total = 0;
  if (readFile(statPath, buf, sizeof buf)) {
    char *p = strrchr(buf, ')');
    /* after ")": state is field 1, utime field 12, stime field 13 */
    for (int field = 0; p && field < 13; ++field) {
      p = strchr(p + 1, ' ');
      if (p && field >= 11) used += strtoull(p + 1, NULL, 10);
    }
  }
  if (readFile("/proc/stat", buf, sizeof buf) && strncmp(buf, "cpu ", 4) == 0) {
    char *p = buf + 4, *end;
    for (;;) {
      unsigned long long v = strtoull(p, &end, 10);
      if (end == p || *p == '\n') break;
      total += v;
      p = end;
    }
  }
  dprintf(log, "%u %llu %llu\n", label, used, total);
}

static int writeAll(const char *p, size_t n) {
  while (n > 0) {
    ssize_t w = write(1, p, n);
    if (w <= 0) return 0;
    p += w;
    n -= (size_t)w;
  }
  return 1;
}

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: frame_ticks PID LOG\n");
    return 2;
  }
  char statPath[64];
  snprintf(statPath, sizeof statPath, "/proc/%s/stat", argv[1]);
  int log = open(argv[2], O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (log < 0) {
    perror(argv[2]);
    return 1;
  }
  char buf[4096], last = 0;
  int header = 1;
  unsigned returns = 0;
  ssize_t n;
  while ((n = read(0, buf, sizeof buf)) > 0) {
    for (ssize_t i = 0; i < n; ++i) {
      if (header && buf[i] == '\n' && last == '\n') {
        header = 0;
        note(log, statPath, 0);
      } else if (!header && buf[i] == '\r') {
        note(log, statPath, ++returns);
      }
      last = buf[i];
    }
    if (!writeAll(buf, (size_t)n)) return 1;
  }
  return 0;
}
