/* old_kernel: runs a program as if on an older Linux kernel.

     old_kernel [-r FILE] [-p MS|never] PROFILE PROGRAM [ARG...]     PROFILE: 5.10, 4.19, 4.4 or 3.10

   Built for x86-64, 32-bit ARM (EABI) or arm64, it filters that
   architecture's own system calls, numbered as in the kernel's headers it is
   built with. Every call the kernel of PROFILE did not have yet answers
   ENOSYS, for PROGRAM and everything it starts: each architecture numbers its
   calls in the order they came, so the profile names the first one missing
   (for 3.10 sched_setattr, getrandom and the rest from 3.14 on; for 4.4
   copy_file_range, statx, rseq, clone3 and the rest from 4.5 on; for 4.19
   what came after io_pgetevents and rseq, on 32-bit ARM the 64-bit-time
   calls of 5.1 among them: clock_gettime64, futex_time64, ppoll_time64,
   recvmmsg_time64 ...; for 5.10 epoll_pwait2 and the rest from 5.11 on).
   ARM's private calls (set_tls, cacheflush) are as old as EABI and pass.
   Before 5.1 the 64-bit-time socket options (SO_TIMESTAMP_NEW to
   SO_SNDTIMEO_NEW) answer ENOPROTOOPT, as an unknown option did then. On
   5.10 close_range exists but knows no CLOSE_RANGE_CLOEXEC yet: that flag
   answers EINVAL. uname() reports the profile's release: the filter passes
   uname to this process, which answers with the real utsname and the
   release replaced. On 32-bit ARM the vDSO loses what the profile's kernel
   did not offer there (4.4 and 4.19: all but the 32-bit clock_gettime and
   gettimeofday; 3.10: everything), so that the C library reads the clock
   as it would there, and the vDSO's own fallback calls (clock_gettime64)
   never meet the filter; each program's vDSO is changed as it starts.
   ARM programs under qemu-user on an x86-64 host are covered only as far
   as qemu hands their calls to the host's; on an ARM kernel this launcher,
   built for ARM, filters the program's own calls.

   -r FILE: the refused calls are passed to this process too, which refuses
   them as the filter would and at the end writes to FILE one line per kind
   of call refused, in the order first seen: "NR COUNT", or for a socket
   option "NR/OPTION COUNT" (NR as the kernel's headers of this architecture
   number the call); with -p, then what the pool did (see below).

   -p MS|never: the kernel's random pool is not ready until MS milliseconds
   after this launcher started, or never, as right after boot (where the
   profile has getrandom). Until then getrandom with GRND_NONBLOCK answers
   EAGAIN, and a getrandom that blocks is held: at that time it goes on to
   the real call, or it stays until a signal interrupts it (EINTR without
   SA_RESTART). From then on getrandom is the real one. With -r, FILE ends
   with "pool eagain N" (the calls answered EAGAIN) and, for each call held
   in turn, "pool held AT_MS answered|interrupted AFTER_MS" (when it was
   held, in milliseconds from the start, and how long until it went on or
   its caller gave up).

   Linked statically: it runs on the bare device and in a busybox guest too.
   The exit status is PROGRAM's, or 128 + the signal that ended it. */
#define _GNU_SOURCE
#define _FILE_OFFSET_BITS 64 /* /proc/PID/mem offsets are addresses, above 2 GiB on 32-bit ARM too */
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
#include <time.h>
#include <unistd.h>

#ifndef GRND_NONBLOCK
#define GRND_NONBLOCK 0x0001
#endif

struct profile {
  const char *name;
  unsigned firstMissing; /* the first system call number the kernel lacks */
  const char *release;
  int time64SocketOptions; /* SO_TIMESTAMP_NEW ... SO_SNDTIMEO_NEW (5.1) known */
  int noCloseRangeCloexec; /* close_range there, its CLOEXEC flag (5.11) not */
  /* The vDSO's entries that kernel offered, separated by spaces ("": no
     vDSO at all); NULL: the vDSO as it is. */
  const char *vdsoKept;
};

/* A number no call has. */
#define NO_CALL 0xffffffffU

/* PRIVATE_CALLS: where the architecture's private calls start (NO_CALL:
   none). VDSO_HOOK: a call each new program makes once before it looks at
   its vDSO, passed to this process where the profile hides vDSO entries. */
#if defined(__x86_64__)
#define ARCH AUDIT_ARCH_X86_64
#define PRIVATE_CALLS NO_CALL
#define VDSO_HOOK NO_CALL
static const struct profile profiles[] = {
    {"5.10", __NR_epoll_pwait2 /* 5.11 */, "5.10.226", 1, 1, NULL},
    {"4.19", __NR_pidfd_send_signal /* 5.1; 335-423 were never x86-64's */, "4.19.325", 0, 0, NULL},
    {"4.4", __NR_copy_file_range /* 4.5 */, "4.4.302", 0, 0, NULL},
    {"3.10", __NR_sched_setattr /* 3.14; getrandom came in 3.17 */, "3.10.108", 0, 0, NULL},
};
#elif defined(__arm__) && defined(__ARM_EABI__)
#define ARCH AUDIT_ARCH_ARM
#define PRIVATE_CALLS __ARM_NR_BASE
#define VDSO_HOOK __ARM_NR_set_tls /* the C library's start sets its thread pointer first */
/* ARM's vDSO came in 4.1 with these two; clock_gettime64 and clock_getres
   came with the generic vDSO in 5.5 */
#define ARM_VDSO_BEFORE_5_5 "__vdso_clock_gettime __vdso_gettimeofday"
static const struct profile profiles[] = {
    {"5.10", __NR_epoll_pwait2 /* 5.11 */, "5.10.226", 1, 1, NULL},
    /* io_pgetevents came to ARM in 4.19; migrate_pages, kexec_file_load and
       the 64-bit-time calls (clock_gettime64 ...) in 5.1 */
    {"4.19", __NR_migrate_pages, "4.19.325", 0, 0, ARM_VDSO_BEFORE_5_5},
    {"4.4", __NR_copy_file_range /* 4.5 */, "4.4.302", 0, 0, ARM_VDSO_BEFORE_5_5},
    {"3.10", __NR_sched_setattr /* 3.14; getrandom came in 3.17 */, "3.10.108", 0, 0, ""},
};
#elif defined(__aarch64__)
#define ARCH AUDIT_ARCH_AARCH64
#define PRIVATE_CALLS NO_CALL
#define VDSO_HOOK NO_CALL
static const struct profile profiles[] = {
    {"5.10", __NR_epoll_pwait2 /* 5.11 */, "5.10.226", 1, 1, NULL},
    {"4.19", __NR_kexec_file_load /* arm64's in 5.0; rseq and io_pgetevents in 4.18 */, "4.19.325", 0, 0, NULL},
    {"4.4", __NR_copy_file_range /* 4.5 */, "4.4.302", 0, 0, NULL},
    {"3.10", __NR_sched_setattr /* 3.14 */, "3.10.108", 0, 0, NULL},
};
#else
#error "old_kernel knows the system calls of x86-64, 32-bit ARM (EABI) and arm64"
#endif

#define PROFILE_NAMES "5.10, 4.19, 4.4 or 3.10"

/* The socket options of 64-bit time, new in 5.1, numbered one after another. */
#define FIRST_TIME64_OPTION SO_TIMESTAMP_NEW
#define LAST_TIME64_OPTION SO_SNDTIMEO_NEW
#define CLOSE_RANGE_CLOEXEC_FLAG (1U << 2)

static void die(const char *what) {
  fprintf(stderr, "old_kernel: %s: %s\n", what, strerror(errno));
  exit(125);
}

/* The filter's program, built block by block; each block either returns or
   leaves the call's number in the accumulator for the next. */
struct program {
  struct sock_filter code[48];
  unsigned short n;
};

static void emit(struct program *p, struct sock_filter insn) {
  if (p->n >= sizeof p->code / sizeof p->code[0]) {
    fprintf(stderr, "old_kernel: filter too long\n");
    exit(125);
  }
  p->code[p->n++] = insn;
}

#define STMT(code, k) ((struct sock_filter)BPF_STMT(code, k))
#define JUMP(code, k, jt, jf) ((struct sock_filter)BPF_JUMP(code, k, jt, jf))
#define LOAD(field) STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, field))
#define RETURN(action) STMT(BPF_RET | BPF_K, action)

/* The filter's action for a call it refuses with err: that answer, or in
   report mode a pass to this process, which answers the same. */
static unsigned refusal(int report, int err) {
  return report ? SECCOMP_RET_USER_NOTIF : SECCOMP_RET_ERRNO | (unsigned)err;
}

/* When the random pool becomes ready: milliseconds after this launcher
   started; -1 never; 0 (no -p) ready from the start. */
static long long poolReadyMs = 0;

static long long msSinceStart(void) {
  static struct timespec start;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  if (start.tv_sec == 0 && start.tv_nsec == 0) start = now;
  return (long long)(now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
}

static int poolReady(void) { return poolReadyMs >= 0 && msSinceStart() >= poolReadyMs; }

static void buildFilter(struct program *p, const struct profile *pr, int report) {
  emit(p, LOAD(arch));
  emit(p, JUMP(BPF_JMP | BPF_JEQ | BPF_K, ARCH, 1, 0));
  emit(p, RETURN(SECCOMP_RET_ERRNO | ENOSYS));
  emit(p, LOAD(nr));
  emit(p, JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_uname, 0, 1));
  emit(p, RETURN(SECCOMP_RET_USER_NOTIF));
  if (pr->vdsoKept) {
    emit(p, JUMP(BPF_JMP | BPF_JEQ | BPF_K, VDSO_HOOK, 0, 1));
    emit(p, RETURN(SECCOMP_RET_USER_NOTIF));
  }
  emit(p, JUMP(BPF_JMP | BPF_JGE | BPF_K, PRIVATE_CALLS, 0, 1));
  emit(p, RETURN(SECCOMP_RET_ALLOW));
  /* x32 numbers (bit 30) are above any limit too */
  emit(p, JUMP(BPF_JMP | BPF_JGE | BPF_K, pr->firstMissing, 0, 1));
  emit(p, RETURN(refusal(report, ENOSYS)));
  if (poolReadyMs != 0) {  /* until the pool is ready this process answers getrandom */
    emit(p, JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_getrandom, 0, 1));
    emit(p, RETURN(SECCOMP_RET_USER_NOTIF));
  }
  if (!pr->time64SocketOptions) {
    emit(p, JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_setsockopt, 1, 0));
    emit(p, JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_getsockopt, 0, 7));
    /* level and option: the low halves of the second and third arguments (little-endian) */
    emit(p, LOAD(args[1]));
    emit(p, JUMP(BPF_JMP | BPF_JEQ | BPF_K, SOL_SOCKET, 0, 4));
    emit(p, LOAD(args[2]));
    emit(p, JUMP(BPF_JMP | BPF_JGE | BPF_K, FIRST_TIME64_OPTION, 0, 2));
    emit(p, JUMP(BPF_JMP | BPF_JGT | BPF_K, LAST_TIME64_OPTION, 1, 0));
    emit(p, RETURN(refusal(report, ENOPROTOOPT)));
    emit(p, RETURN(SECCOMP_RET_ALLOW));
  }
  if (pr->noCloseRangeCloexec) {
    emit(p, JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_close_range, 0, 4));
    /* the flags: the low half of the third argument */
    emit(p, LOAD(args[2]));
    emit(p, JUMP(BPF_JMP | BPF_JSET | BPF_K, CLOSE_RANGE_CLOEXEC_FLAG, 0, 1));
    emit(p, RETURN(refusal(report, EINVAL)));
    emit(p, RETURN(SECCOMP_RET_ALLOW));
  }
  emit(p, RETURN(SECCOMP_RET_ALLOW));
}

static int installFilter(const struct profile *pr, int report) {
  struct program p = {.n = 0};
  buildFilter(&p, pr, report);
  struct sock_fprog prog = {p.n, p.code};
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

/* Whether name is one of the space-separated words of list. */
static int listed(const char *list, const char *name) {
  size_t n = strlen(name);
  for (const char *w = list; (w = strstr(w, name)) != NULL; w += n)
    if ((w == list || w[-1] == ' ') && (w[n] == ' ' || w[n] == 0)) return 1;
  return 0;
}

/* Hides from the caller the vDSO entries that are not in kept: renames each
   "__vdso_" name in its vDSO's strings, in its own copy (a write through
   /proc/PID/mem copies the page for that process alone), so that the C
   library finds no such entry and makes the system call instead, as on a
   kernel without it. 0 or an errno. */
static int hideVdsoEntries(int listener, const struct seccomp_notif *req, const char *kept) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%u/maps", req->pid);
  FILE *maps = fopen(path, "re");
  if (!maps) return errno;
  unsigned long start = 0, end = 0;
  char line[512];
  while (!end && fgets(line, sizeof line, maps))
    if (strstr(line, " [vdso]") && sscanf(line, "%lx-%lx", &start, &end) != 2) end = 0;
  fclose(maps);
  if (!end) return 0; /* no vDSO: nothing to hide */
  static unsigned char image[1 << 16];
  size_t size = end - start;
  if (size > sizeof image - 1) return E2BIG;
  snprintf(path, sizeof path, "/proc/%u/mem", req->pid);
  int mem = open(path, O_RDWR | O_CLOEXEC);
  if (mem < 0) return errno;
  int err = 0;
  if (ioctl(listener, SECCOMP_IOCTL_NOTIF_ID_VALID, &req->id) != 0) {
    err = ESRCH;
  } else if (pread(mem, image, size, (off_t)start) != (ssize_t)size) {
    err = EIO;
  } else {
    image[size] = 0;
    static const char prefix[] = "__vdso_";
    for (size_t i = 0; i + sizeof prefix - 1 < size && !err; ++i) {
      const char *name = (const char *)image + i;
      if ((i > 0 && image[i - 1] != 0) || strncmp(name, prefix, sizeof prefix - 1) != 0 || listed(kept, name)) continue;
      if (pwrite(mem, "X", 1, (off_t)(start + i)) != 1) err = EIO;
    }
  }
  close(mem);
  return err;
}

/* The refused calls of report mode, by kind, in the order first seen. */
struct refused {
  struct {
    unsigned nr;
    long long option; /* the socket option, or -1 */
    unsigned long count;
  } kinds[64];
  unsigned n;
  unsigned long others; /* beyond the kinds kept */
};

static int isSocketOption(unsigned nr) { return nr == __NR_setsockopt || nr == __NR_getsockopt; }

/* The getrandom calls that block, held until the pool is ready; and what the
   pool did, for the report. */
struct pool {
  struct {
    __u64 id;
    long long heldAt;
  } held[16];
  unsigned nHeld;
  unsigned long eagain;
  char log[4096];
  size_t logUsed;
};

static void poolNote(struct pool *pool, long long heldAt, const char *how) {
  int n = snprintf(pool->log + pool->logUsed, sizeof pool->log - pool->logUsed, "pool held %lld %s %lld\n", heldAt,
                   how, msSinceStart() - heldAt);
  if (n > 0 && (size_t)n < sizeof pool->log - pool->logUsed) pool->logUsed += (size_t)n;
}

/* Answers a getrandom that the filter passed here: the real call once the
   pool is ready, EAGAIN without blocking, else held (no answer yet). */
static void poolCall(int listener, struct pool *pool, const struct seccomp_notif *req,
                     struct seccomp_notif_resp *resp) {
  if (poolReady()) {
    resp->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
  } else if (req->data.args[2] & GRND_NONBLOCK) {
    ++pool->eagain;
    resp->error = -EAGAIN;
  } else if (pool->nHeld < sizeof pool->held / sizeof pool->held[0]) {
    pool->held[pool->nHeld].id = req->id;
    pool->held[pool->nHeld].heldAt = msSinceStart();
    ++pool->nHeld;
    return;
  } else {
    resp->error = -EAGAIN;  /* more waiting at once than this keeps: not seen in practice */
  }
  (void)ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, resp);
}

/* Lets the held calls go on once the pool is ready, and notes those whose
   callers gave up (a signal interrupted them). */
static void poolHeld(int listener, struct pool *pool, struct seccomp_notif_resp *resp) {
  const int ready = poolReady();
  unsigned kept = 0;
  for (unsigned i = 0; i < pool->nHeld; ++i) {
    if (ioctl(listener, SECCOMP_IOCTL_NOTIF_ID_VALID, &pool->held[i].id) != 0) {
      poolNote(pool, pool->held[i].heldAt, "interrupted");
    } else if (ready) {
      memset(resp, 0, sizeof *resp);
      resp->id = pool->held[i].id;
      resp->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
      (void)ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, resp);
      poolNote(pool, pool->held[i].heldAt, "answered");
    } else {
      pool->held[kept++] = pool->held[i];
    }
  }
  pool->nHeld = kept;
}

/* Notes a call the filter passed here to refuse; returns its errno, the
   filter's own answer for that call under profile pr. */
static int refuse(struct refused *r, const struct profile *pr, const struct seccomp_data *call) {
  unsigned nr = (unsigned)call->nr;
  int missing = nr >= pr->firstMissing;
  long long option = !missing && isSocketOption(nr) ? (long long)(unsigned)call->args[2] : -1;
  /* below the bound only the socket options and close_range's flag are refused */
  int err = missing ? ENOSYS : isSocketOption(nr) ? ENOPROTOOPT : EINVAL;
  for (unsigned i = 0; i < r->n; ++i) {
    if (r->kinds[i].nr == nr && r->kinds[i].option == option) {
      ++r->kinds[i].count;
      return err;
    }
  }
  if (r->n < sizeof r->kinds / sizeof r->kinds[0]) {
    r->kinds[r->n].nr = nr;
    r->kinds[r->n].option = option;
    r->kinds[r->n].count = 1;
    ++r->n;
  } else {
    ++r->others;
  }
  return err;
}

static void writeRefused(const char *path, const struct refused *r, const struct pool *pool) {
  FILE *f = fopen(path, "we");
  if (!f) die(path);
  for (unsigned i = 0; i < r->n; ++i) {
    if (r->kinds[i].option >= 0) {
      fprintf(f, "%u/%lld %lu\n", r->kinds[i].nr, r->kinds[i].option, r->kinds[i].count);
    } else {
      fprintf(f, "%u %lu\n", r->kinds[i].nr, r->kinds[i].count);
    }
  }
  if (r->others) fprintf(f, "others %lu\n", r->others);
  if (poolReadyMs != 0) fprintf(f, "pool eagain %lu\n%s", pool->eagain, pool->log);
  if (fclose(f) != 0) die(path);
}

/* Answers the filter's calls (uname, getrandom while the pool is not ready;
   in report mode the refused ones too) until no process under it is left;
   reaps child on the way (a process holds the filter until it is reaped).
   Returns child's wait status. */
static int serve(int listener, const struct profile *pr, pid_t child, struct refused *refused, struct pool *pool) {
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
    if (pool->nHeld) poolHeld(listener, pool, resp);
    struct pollfd p = {listener, POLLIN, 0};
    if (poll(&p, 1, pool->nHeld ? 5 : 100) < 0) {
      if (errno == EINTR) continue;
      die("poll");
    }
    if (p.revents & POLLIN) {
      memset(req, 0, sizes.seccomp_notif);
      if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, req) != 0) continue; /* the caller went away */
      memset(resp, 0, sizes.seccomp_notif_resp);
      resp->id = req->id;
      if (req->data.nr == __NR_getrandom && (unsigned)req->data.nr < pr->firstMissing) {
        poolCall(listener, pool, req, resp);
        continue;
      }
      if ((unsigned)req->data.nr == VDSO_HOOK) {
        int err = hideVdsoEntries(listener, req, pr->vdsoKept);
        if (err) fprintf(stderr, "old_kernel: the vDSO of process %u: %s\n", req->pid, strerror(err));
        resp->flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE; /* the call itself goes on */
      } else {
        int err = req->data.nr == __NR_uname ? answerUname(listener, req, pr->release) : refuse(refused, pr, &req->data);
        resp->error = err ? -err : 0;
      }
      (void)ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, resp);
    } else if (reaped && (p.revents & (POLLHUP | POLLERR))) {
      return status;
    }
  }
}

int main(int argc, char **argv) {
  const char *report = NULL;
  int first = 1;
  msSinceStart();
  for (; first + 1 < argc && argv[first][0] == '-'; first += 2) {
    if (strcmp(argv[first], "-r") == 0) {
      report = argv[first + 1];
    } else if (strcmp(argv[first], "-p") == 0) {
      char *end;
      poolReadyMs = strcmp(argv[first + 1], "never") == 0 ? -1 : strtoll(argv[first + 1], &end, 10);
      if (poolReadyMs == 0 || (poolReadyMs > 0 && *end)) poolReadyMs = -2;
    } else {
      break;
    }
  }
  if (argc < first + 2 || poolReadyMs < -1) {
    fprintf(stderr, "usage: old_kernel [-r FILE] [-p MS|never] PROFILE PROGRAM [ARG...]   PROFILE: " PROFILE_NAMES "\n");
    return 2;
  }
  const struct profile *p = NULL;
  for (size_t i = 0; i < sizeof profiles / sizeof profiles[0]; ++i)
    if (strcmp(argv[first], profiles[i].name) == 0) p = &profiles[i];
  if (!p) {
    fprintf(stderr, "old_kernel: unknown profile %s (" PROFILE_NAMES ")\n", argv[first]);
    return 2;
  }
  char **program = argv + first + 1;
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) die("socketpair");
  pid_t child = fork();
  if (child < 0) die("fork");
  if (child == 0) {
    close(pair[0]);
    int listener = installFilter(p, report != NULL);
    sendFd(pair[1], listener);
    close(listener);
    close(pair[1]);
    execvp(program[0], program);
    fprintf(stderr, "old_kernel: %s: %s\n", program[0], strerror(errno));
    _exit(127);
  }
  close(pair[1]);
  int listener = receiveFd(pair[0]);
  close(pair[0]);
  static struct refused refused;
  static struct pool pool;
  int status;
  if (listener >= 0) {
    status = serve(listener, p, child, &refused, &pool);
  } else {
    while (waitpid(child, &status, 0) < 0)
      if (errno != EINTR) die("waitpid");
  }
  if (report) writeRefused(report, &refused, &pool);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}
