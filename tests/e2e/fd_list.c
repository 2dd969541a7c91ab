/* fd_list: a stand-in for a listing program that the report runs. It prints
   the descriptors it was started with, one line each, "N TARGET" (what
   /proc/self/fd/N names), and opens none of its own before that. Then, as
   "parent N TARGET", each randomness device that the report itself still
   holds open at that moment. */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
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
  char dir[64];
  snprintf(dir, sizeof dir, "/proc/%ld/fd", (long)getppid());
  DIR *parent = opendir(dir);
  for (struct dirent *e; parent && (e = readdir(parent));) {
    char path[384], target[4096];
    snprintf(path, sizeof path, "%s/%s", dir, e->d_name);
    ssize_t n = readlink(path, target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = 0;
    if (strncmp(target, "/dev/", 5) == 0 && strstr(target, "random"))
      printf("parent %s %s\n", e->d_name, target);
  }
  return 0;
}
