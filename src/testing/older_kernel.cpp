/*
 * Builds a small seccomp program that refuses close_range with the errno an older kernel would
 * give and allows other calls. The filter can't be removed and passes to child processes, so it
 * must go into a process that can be given up.
 */
#include "testing/older_kernel.hpp"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>

namespace {

#if defined(__x86_64__)
constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#elif defined(__arm__)
constexpr unsigned kArch = AUDIT_ARCH_ARM;
#endif

constexpr unsigned kCloseRangeCloexec = 1U << 2;

}  // namespace

bool actLikeKernel(CloseRangeKernel kernel) {
  if (kernel == CloseRangeKernel::current) return true;
  const unsigned refusal = SECCOMP_RET_ERRNO | (kernel == CloseRangeKernel::before5_9 ? ENOSYS : EINVAL);
  // Before 5.9 every close_range is refused: past the flag test, straight to the refusal.
  const unsigned skipFlagTest = kernel == CloseRangeKernel::before5_9 ? 2 : 0;
  // Jumps count from the next instruction. Another architecture (6) or another call (4) lands on
  // the final allow. A skip of 2 goes straight to the refusal; with 0 the flags are loaded, and a
  // call without the CLOEXEC bit jumps 1, over the refusal.
  sock_filter code[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 0, 6),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_close_range, 0, 4),
      BPF_JUMP(BPF_JMP | BPF_JA, skipFlagTest, 0, 0),
      // the flags: the low half of the third argument (little-endian)
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kCloseRangeCloexec, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, refusal),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
  // Must come first: without it the kernel refuses a filter from an unprivileged process.
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

const char* kernelName(CloseRangeKernel kernel) {
  switch (kernel) {
    case CloseRangeKernel::current: return "this kernel";
    case CloseRangeKernel::before5_9: return "a kernel before 5.9";
    case CloseRangeKernel::from5_9to5_10: return "a 5.9 or 5.10 kernel";
  }
  return "?";
}
