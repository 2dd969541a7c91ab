/* minimal_watch PID SECONDS: the least a watcher can do: once a second, open,
   read and close /proc/PID/stat and /proc/stat. A yardstick for the watch's
   own processor time. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static char buf[65536];

static void readAll(const char *path) {
  int fd = open(path, O_RDONLY);
  if (fd < 0) return;
  while (read(fd, buf, sizeof buf) > 0) {
  }
  close(fd);
}

int main(int argc, char **argv) {
  if (argc < 3) return 2;
  char path[64];
  snprintf(path, sizeof path, "/proc/%s/stat", argv[1]);
  int seconds = atoi(argv[2]);
  readAll(path);
  readAll("/proc/stat");
  for (int i = 0; i < seconds; ++i) {
    sleep(1);
    readAll(path);
    readAll("/proc/stat");
  }
  return 0;
}
