/*
 * Describes the host in two ways: ownGoarch names the architecture fixed at compile time, while
 * cpuFeatures asks the running system, through CPUID on x86 and the kernel's auxiliary vector on
 * ARM.
 */
#include "inspect/cpu_features.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#elif defined(__aarch64__) || defined(__arm__)
#include <sys/auxv.h>
#endif

std::string_view ownGoarch() {
#if defined(__x86_64__)
  return "amd64";
#elif defined(__aarch64__)
  return "arm64";
#elif defined(__arm__)
  return "arm";
#elif defined(__i386__)
  return "386";
#else
  return "";
#endif
}

CpuFeatures cpuFeatures() {
  CpuFeatures f;
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  // __get_cpuid returns 0 when leaf 1 is not supported; the features then keep their false
  // defaults.
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
    f.aes = ecx & bit_AES;
    f.carrylessMultiply = ecx & bit_PCLMUL;
    f.sse41Ssse3 = (ecx & bit_SSE4_1) && (ecx & bit_SSSE3);
  }
#elif defined(__aarch64__)
  const unsigned long hwcap = getauxval(AT_HWCAP);
  f.aes = hwcap & (1UL << 3);                // HWCAP_AES
  f.carrylessMultiply = hwcap & (1UL << 4);  // HWCAP_PMULL
#elif defined(__arm__)
  const unsigned long hwcap2 = getauxval(AT_HWCAP2);
  f.aes = hwcap2 & (1UL << 0);                // HWCAP2_AES
  f.carrylessMultiply = hwcap2 & (1UL << 1);  // HWCAP2_PMULL
#endif
  // On ARM sse41Ssse3 is still false here; on an architecture without a branch above, every field
  // is.
  return f;
}
