/*
 * Writes small made-up executables into a temporary directory and checks which one coreProfileFrom
 * picks, how its build settings shape the profile, and what comes back when no candidate is a Go
 * executable.
 */
#include "probes/core_profile.hpp"

// Fixture layouts and certificate specs name only the fields that matter to each case.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <gtest/gtest.h>

#include "testing/go_elf_fixture.hpp"
#include "testing/temp_dir.hpp"

TEST(CoreProfile, ReadsTheFirstGoExecutableWithItsSettings) {
  TempDir dir;
  const std::string script = dir.write("script", "#!/bin/sh\n");
  const std::string go121 = dir.write(
      "go121", makeGoElf({.version = "go1.21.13",
                          .modules = framedModules("path\tx\nbuild\tGOARCH=arm64\nbuild\tDefaultGODEBUG=tlsrsakex=1\n")}));
  const std::string go124 = dir.write(
      "go124", makeGoElf({.version = "go1.24.4",
                          .modules = framedModules("path\tx\nbuild\tDefaultGODEBUG=tls3des=1,tlsmlkem=0\n")}));

  // The missing path and the script are passed over, and go124 wins because it precedes go121; its
  // tlsmlkem=0 turns off the hybrid share that release 24 otherwise has.
  GoProfile p = coreProfileFrom({dir / "missing", script, go124, go121});
  EXPECT_EQ(p.release, 24);
  EXPECT_TRUE(p.tripleDes);
  EXPECT_FALSE(p.hybridKeyShare);
  EXPECT_FALSE(p.rsaKeyExchange);

  p = coreProfileFrom({script, go121, go124});
  EXPECT_EQ(p.release, 21);
  EXPECT_TRUE(p.rsaKeyExchange);
  // Built for arm64: AES-GCM first only where this processor has AES and PMULL.
  const CpuFeatures cpu = cpuFeatures();
  EXPECT_EQ(p.aesGcmHardware, cpu.aes && cpu.carrylessMultiply);
}

TEST(CoreProfile, NoCoreIsTheNewestClient) {
  TempDir dir;
  // The second file exists but is empty, so being present is not enough to be picked.
  const GoProfile p = coreProfileFrom({dir / "missing", dir.write("empty", "")});
  EXPECT_EQ(p.release, 24);
  EXPECT_TRUE(p.hybridKeyShare);
  EXPECT_TRUE(p.extendedMasterSecret);
}
