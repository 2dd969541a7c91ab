/* fd_list: a stand-in for a listing program that the report runs. It prints
   the descriptors it was started with, one line each, "N TARGET" (what
   /proc/self/fd/N names), and opens none of its own before that. */
#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <unistd.h>

int main(void) {
  struct rlimit limit;
  long end = getrlimit(RLIMIT_NOFILE, &limit) == 0 ? (long)limit.rlim_cur : 1024;
  for (long fd = 0; fd < end; ++fd) {
    if (fcntl((int)fd, F_GETFD) < 0) continue;
    char path[64], target[4096];
    snprintf(path, sizeof path, "/proc/self/fd/%ld", fd);
    ssize_t n = readlink(path, target, sizeof target - 1);
    target[n > 0 ? n : 0] = 0;
    printf("%ld %s\n", fd, target);
  }
  return 0;
}
