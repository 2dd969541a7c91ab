#include "probes/go_profile.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr CpuFeatures kAesNi{.aes = true, .carrylessMultiply = true, .sse41Ssse3 = true};

// The fields of a profile as one line, for readable failures.
std::string fields(const GoProfile& p) {
  return "release=" + std::to_string(p.release) + " rsakex=" + std::to_string(p.rsaKeyExchange) +
         " 3des=" + std::to_string(p.tripleDes) + " ems=" + std::to_string(p.extendedMasterSecret) +
         " hybrid=" + std::to_string(p.hybridKeyShare) + " order123=" + std::to_string(p.extensionsAsGo123) +
         " certmsg=" + std::to_string(p.certificateMessageLimit) + " h2=" + std::to_string(p.http2) +
         " aes=" + std::to_string(p.aesGcmHardware) + " negserial=" + std::to_string(p.negativeSerials) +
         " rsa512=" + std::to_string(p.rsaUnder1024);
}

}  // namespace

TEST(GoProfile, EachReleaseAndTheVersionsThatPickIt) {
  struct Case {
    const char* version;
    const char* expected;
  };
  const char* go119 = "release=19 rsakex=1 3des=1 ems=0 hybrid=0 order123=0 certmsg=65536 h2=1 aes=1 negserial=1 rsa512=1";
  const char* go121 = "release=21 rsakex=1 3des=1 ems=1 hybrid=0 order123=0 certmsg=65536 h2=1 aes=1 negserial=1 rsa512=1";
  const char* go122 = "release=22 rsakex=0 3des=1 ems=1 hybrid=0 order123=0 certmsg=65536 h2=1 aes=1 negserial=1 rsa512=1";
  const char* go123 = "release=23 rsakex=0 3des=0 ems=1 hybrid=1 order123=1 certmsg=262144 h2=1 aes=1 negserial=0 rsa512=1";
  const char* go124 = "release=24 rsakex=0 3des=0 ems=1 hybrid=1 order123=1 certmsg=262144 h2=1 aes=1 negserial=0 rsa512=0";
  for (const Case& c : {Case{"go1.19.8", go119}, Case{"go1.20.14", go119}, Case{"go1.9", go119},
                        Case{"go1.2", go119}, Case{"go1.21rc2", go121}, Case{"go1.21.13", go121},
                        Case{"go1.22.12", go122}, Case{"go1.23.0", go123}, Case{"go1.24.7", go124},
                        Case{"go1.25.1", go124}, Case{"go1.100", go124}, Case{"devel go1.25-abcdef", go124},
                        Case{"go2.0", go124}, Case{"go1.", go124}, Case{"", go124}}) {
    EXPECT_EQ(fields(goProfile(c.version, "", "amd64", kAesNi)), c.expected) << c.version;
  }
}

TEST(GoProfile, DefaultGodebugSettingsCountWhereTheReleaseKnowsThem) {
  struct Case {
    const char* version;
    const char* godebug;
    const char* expected;
  };
  for (const Case& c : {
           // a toolchain built with an older go line: the old defaults back
           Case{"go1.24.4", "tls3des=1,tlsmlkem=0,tlsrsakex=1,x509negativeserial=1,rsa1024min=0",
                "release=24 rsakex=1 3des=1 ems=1 hybrid=0 order123=1 certmsg=262144 h2=1 aes=1 negserial=1 rsa512=1"},
           Case{"go1.23.5", "tlskyber=0,tls3des=1", "release=23 rsakex=0 3des=1 ems=1 hybrid=0 order123=1 certmsg=262144 h2=1 aes=1 negserial=0 rsa512=1"},
           // settings a release does not know change nothing
           Case{"go1.22.12", "x509negativeserial=0,rsa1024min=1",
                "release=22 rsakex=0 3des=1 ems=1 hybrid=0 order123=0 certmsg=65536 h2=1 aes=1 negserial=1 rsa512=1"},
           Case{"go1.24.4", "tlskyber=0", "release=24 rsakex=0 3des=0 ems=1 hybrid=1 order123=1 certmsg=262144 h2=1 aes=1 negserial=0 rsa512=0"},
           Case{"go1.21.13", "tlsrsakex=0,tls3des=0", "release=21 rsakex=1 3des=1 ems=1 hybrid=0 order123=0 certmsg=65536 h2=1 aes=1 negserial=1 rsa512=1"},
           Case{"go1.22.12", "tlsrsakex=1", "release=22 rsakex=1 3des=1 ems=1 hybrid=0 order123=0 certmsg=65536 h2=1 aes=1 negserial=1 rsa512=1"},
           // only "1" turns an old suite back on; a later setting wins; junk is skipped
           Case{"go1.24.4", "tlsrsakex=2,tls3des=1,tls3des=0,,=,tlsmlkem", "release=24 rsakex=0 3des=0 ems=1 hybrid=1 order123=1 certmsg=262144 h2=1 aes=1 negserial=0 rsa512=0"},
           Case{"go1.19.8", "http2client=0", "release=19 rsakex=1 3des=1 ems=0 hybrid=0 order123=0 certmsg=65536 h2=0 aes=1 negserial=1 rsa512=1"},
       }) {
    EXPECT_EQ(fields(goProfile(c.version, c.godebug, "amd64", kAesNi)), c.expected) << c.version << " " << c.godebug;
  }
}

TEST(GoProfile, AesGcmFirstOnlyWhereGoRunsItInHardware) {
  struct Case {
    const char* version;
    const char* goarch;
    CpuFeatures cpu;
    bool aes;
  };
  for (const Case& c : {
           Case{"go1.19.8", "amd64", kAesNi, true},
           Case{"go1.19.8", "amd64", {.aes = true, .carrylessMultiply = false, .sse41Ssse3 = true}, false},
           Case{"go1.19.8", "amd64", {.aes = false, .carrylessMultiply = true, .sse41Ssse3 = true}, false},
           // from Go 1.24 amd64 also needs SSE4.1 and SSSE3
           Case{"go1.23.5", "amd64", {.aes = true, .carrylessMultiply = true, .sse41Ssse3 = false}, true},
           Case{"go1.24.4", "amd64", {.aes = true, .carrylessMultiply = true, .sse41Ssse3 = false}, false},
           Case{"go1.24.4", "arm64", {.aes = true, .carrylessMultiply = true}, true},
           Case{"go1.24.4", "arm64", {.aes = true, .carrylessMultiply = false}, false},
           // 32-bit ARM never, even on a processor with the 64-bit instructions
           Case{"go1.24.4", "arm", {.aes = true, .carrylessMultiply = true}, false},
           Case{"go1.19.8", "386", kAesNi, false},
       }) {
    EXPECT_EQ(goProfile(c.version, "", c.goarch, c.cpu).aesGcmHardware, c.aes) << c.version << " " << c.goarch;
  }
}
