// What the device's processor offers for AES-GCM: the features a Go program
// checks before it prefers AES-GCM to ChaCha20-Poly1305.
#pragma once

#include <string_view>

struct CpuFeatures {
  bool aes = false;                // x86-64: AES-NI; 64-bit ARM: the AES instructions
  bool carrylessMultiply = false;  // x86-64: PCLMULQDQ; 64-bit ARM: PMULL
  bool sse41Ssse3 = false;         // x86-64: SSE4.1 and SSSE3
};

// The Go name (GOARCH) of the architecture this program was built for:
// "amd64", "arm64", "arm" or "386" ("" for any other).
std::string_view ownGoarch();

// The features of the processor this program runs on. A 32-bit ARM program
// reports the 64-bit AES and PMULL instructions where the processor (an ARMv8
// running a 32-bit system or a 64-bit kernel) has them; ARMv7 has neither.
CpuFeatures cpuFeatures();
