/* fake_core: the device's stand-in for the proxy core and the daemon, copied
   under each name (xray, lumod) so that /proc shows the right command name.
   It ignores its arguments. It idles, or burns the share of one processor
   (0 to 100) written in the file "cpu" of its working directory: a closed
   loop on its own processor time over one-second windows, so that time lost
   to other processes is made up within the window. Linked statically: it
   runs on the bare device too, where there are no shared libraries. */
#include <stdio.h>
#include <time.h>
#include <unistd.h>

static long long nanoseconds(clockid_t clock) {
  struct timespec t;
  clock_gettime(clock, &t);
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

int main(void) {
  int percent = 0;
  FILE *f = fopen("cpu", "r");
  if (f) {
    if (fscanf(f, "%d", &percent) != 1) percent = 0;
    fclose(f);
  }
  if (percent <= 0)
    for (;;) pause();
  const struct timespec rest = {0, 20000000};  /* 20 ms */
  long long start = nanoseconds(CLOCK_MONOTONIC);
  long long used0 = nanoseconds(CLOCK_PROCESS_CPUTIME_ID);
  for (;;) {
    long long now = nanoseconds(CLOCK_MONOTONIC);
    long long used = nanoseconds(CLOCK_PROCESS_CPUTIME_ID);
    if (now - start > 1000000000LL) {
      start = now;
      used0 = used;
    }
    if ((used - used0) * 100 < (now - start) * percent) {
      while (nanoseconds(CLOCK_MONOTONIC) < now + 5000000) {  /* 5 ms of work */
      }
    } else {
      nanosleep(&rest, NULL);
    }
  }
}
