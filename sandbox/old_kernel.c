/* old_kernel: runs a program as if on an older Linux kernel.

     old_kernel PROFILE PROGRAM [ARG...]     PROFILE: 5.10, 4.4 or 3.10

   Every x86-64 system call the kernel of PROFILE did not have yet answers
   ENOSYS (for 3.10 getrandom, memfd_create, renameat2 and the rest from 3.14
   on; for 4.4 copy_file_range, statx, rseq, clone3, close_range and the rest
   from 4.5 on; for 5.10 epoll_pwait2 and the rest from 5.11 on), for PROGRAM
   and everything it starts. On 5.10 close_range exists but knows no
   CLOSE_RANGE_CLOEXEC yet: that flag answers EINVAL. uname() reports the
   profile's release: the filter passes uname to this process, which answers
   with the real utsname and the release replaced. ARM programs under
   qemu-user are covered as qemu hands their calls to these host calls.

   Linked statically: it runs on the bare device too. The exit status is
   PROGRAM's, or 128 + the signal that ended it. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#if !defined(__x86_64__)
#error "old_kernel filters x86-64 system calls"
#endif

struct profile {
  const char *name;
  unsigned firstMissing; /* the first x86-64 system call number the kernel lacks */
  const char *release;
  int noCloseRangeCloexec; /* close_range there, its CLOEXEC flag (5.11) not */
};

static const struct profile profiles[] = {
    {"5.10", 441 /* epoll_pwait2, 5.11 */, "5.10.226", 1},
    {"4.4", 326 /* copy_file_range, 4.5 */, "4.4.302", 0},
    {"3.10", 314 /* sched_setattr, 3.14; getrandom (318) came in 3.17 */, "3.10.108", 0},
};

#define CLOSE_RANGE_CLOEXEC_FLAG (1U << 2)

static void die(const char *what) {
  fprintf(stderr, "old_kernel: %s: %s\n", what, strerror(errno));
  exit(125);
}

static int installFilter(const struct profile *p) {
  /* close_range's nr where its CLOEXEC flag is refused; else a number no call has */
  unsigned closeRange = p->noCloseRangeCloexec ? __NR_close_range : 0xffffffffU;
  struct sock_filter code[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_uname, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
      /* x32 numbers (bit 30) are above any limit too */
      BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, p->firstMissing, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, closeRange, 0, 3),
      /* the flags: the low half of the third argument (little-endian) */
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[2])),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLOSE_RANGE_CLOEXEC_FLAG, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EINVAL),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  struct sock_fprog prog = {sizeof code / sizeof code[0], code};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) die("no_new_privs");
  int fd = (int)syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_NEW_LISTENER, &prog);
  if (fd < 0) die("seccomp");
  return fd;
}

static void sendFd(int sock, int fd) {
  char byte = 0;
  struct iovec iov = {&byte, 1};
  union {
    struct cmsghdr h;
    char space[CMSG_SPACE(sizeof(int))];
  } ctl;
  memset(&ctl, 0, sizeof ctl);
  struct msghdr msg = {.msg_iov = &iov, .msg_iovlen = 1, .msg_control = ctl.space, .msg_controllen = sizeof ctl.space};
  struct cmsghdr *c = CMSG_FIRSTHDR(&msg);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof(int));
  memcpy(CMSG_DATA(c), &fd, sizeof fd);
  if (sendmsg(sock, &msg, 0) != 1) die("sendmsg");
}

static int receiveFd(int sock) {
  char byte;
  struct iovec iov = {&byte, 1};
  union {
    struct cmsghdr h;
    char space[CMSG_SPACE(sizeof(int))];
  } ctl;
  struct msghdr msg = {.msg_iov = &iov, .msg_iovlen = 1, .msg_control = ctl.space, .msg_controllen = sizeof ctl.space};
  if (recvmsg(sock, &msg, MSG_CMSG_CLOEXEC) != 1) return -1;
  struct cmsghdr *c = CMSG_FIRSTHDR(&msg);
  if (!c || c->cmsg_type != SCM_RIGHTS) return -1;
  int fd;
  memcpy(&fd, CMSG_DATA(c), sizeof fd);
  return fd;
}

/* Writes the faked utsname into the caller's buffer; 0 or an errno. */
static int answerUname(int listener, const struct seccomp_notif *req, const char *release) {
  struct utsname u;
  if (uname(&u) != 0) return errno;
  memset(u.release, 0, sizeof u.release);
  strncpy(u.release, release, sizeof u.release - 1);
  char path[64];
  snprintf(path, sizeof path, "/proc/%u/mem", req->pid);
  int mem = open(path, O_RDWR | O_CLOEXEC);
  if (mem < 0) return EFAULT;
  /* the caller may have died and its pid been reused since the notification */
  int err = 0;
  if (ioctl(listener, SECCOMP_IOCTL_NOTIF_ID_VALID, &req->id) != 0) {
    err = ESRCH;
  } else if (pwrite(mem, &u, sizeof u, (off_t)req->data.args[0]) != (ssize_t)sizeof u) {
    err = EFAULT;
  }
  close(mem);
  return err;
}

/* Answers the filter's uname calls until no process under it is left;
   reaps child on the way (a process holds the filter until it is reaped).
   Returns child's wait status. */
static int serve(int listener, const char *release, pid_t child) {
  struct seccomp_notif_sizes sizes;
  if (syscall(SYS_seccomp, SECCOMP_GET_NOTIF_SIZES, 0, &sizes) != 0) die("notif sizes");
  struct seccomp_notif *req = calloc(1, sizes.seccomp_notif);
  struct seccomp_notif_resp *resp = calloc(1, sizes.seccomp_notif_resp);
  if (!req || !resp) die("calloc");
  int status = 0, reaped = 0;
  for (;;) {
    if (!reaped) {
      pid_t w = waitpid(child, &status, WNOHANG);
      if (w < 0 && errno != EINTR) die("waitpid");
      reaped = w == child;
    }
    struct pollfd p = {listener, POLLIN, 0};
    if (poll(&p, 1, 100) < 0) {
      if (errno == EINTR) continue;
      die("poll");
    }
    if (p.revents & POLLIN) {
      memset(req, 0, sizes.seccomp_notif);
      if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, req) != 0) continue; /* the caller went away */
      memset(resp, 0, sizes.seccomp_notif_resp);
      resp->id = req->id;
      int err = req->data.nr == __NR_uname ? answerUname(listener, req, release) : ENOSYS;
      resp->error = err ? -err : 0;
      (void)ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, resp);
    } else if (reaped && (p.revents & (POLLHUP | POLLERR))) {
      return status;
    }
  }
}

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: old_kernel 5.10|4.4|3.10 PROGRAM [ARG...]\n");
    return 2;
  }
  const struct profile *p = NULL;
  for (size_t i = 0; i < sizeof profiles / sizeof profiles[0]; ++i)
    if (strcmp(argv[1], profiles[i].name) == 0) p = &profiles[i];
  if (!p) {
    fprintf(stderr, "old_kernel: unknown profile %s (5.10, 4.4, 3.10)\n", argv[1]);
    return 2;
  }
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) die("socketpair");
  pid_t child = fork();
  if (child < 0) die("fork");
  if (child == 0) {
    close(pair[0]);
    int listener = installFilter(p);
    sendFd(pair[1], listener);
    close(listener);
    close(pair[1]);
    execvp(argv[2], argv + 2);
    fprintf(stderr, "old_kernel: %s: %s\n", argv[2], strerror(errno));
    _exit(127);
  }
  close(pair[1]);
  int listener = receiveFd(pair[0]);
  close(pair[0]);
  int status;
  if (listener >= 0) {
    status = serve(listener, p->release, child);
  } else {
    while (waitpid(child, &status, 0) < 0)
      if (errno != EINTR) die("waitpid");
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}
