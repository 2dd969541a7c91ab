/*
 * Multiplies the page count from /proc/self/statm by the page size, adds the allowance and sets
 * the sum as the address space limit.
 */
#include "testing/memory_limit.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

bool limitAddressSpaceGrowth(std::size_t bytes) {
  unsigned long pages = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (!statm) return false;
  const bool read = std::fscanf(statm, "%lu", &pages) == 1;
  std::fclose(statm);
  if (!read) return false;
  const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + bytes;
  // Lowers the hard limit too, so an unprivileged process can't raise it again.
  const rlimit as{limit, limit};
  return ::setrlimit(RLIMIT_AS, &as) == 0;
}
