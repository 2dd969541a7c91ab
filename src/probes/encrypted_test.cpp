/*
 * Compares the full text of unverifiedDotLine with the expected lines for a finished, a refused
 * and a memory-starved handshake, without touching the network.
 */
#include "probes/encrypted.hpp"

#include <gtest/gtest.h>

TEST(UnverifiedDotLine, RootsClockOrConnection) {
  const Result<std::string> done = std::string("TLS_AES_128_GCM_SHA256");
  const Result<std::string> refused = failure("dial tcp 1.1.1.1:853: connection refused");
  const Result<std::string> starved = failure(memoryFailure("tls handshake"));
  struct Case {
    // A reference, so the results above must outlive the table.
    const Result<std::string>& unverified;
    bool clockOnly;
    const char* want;
  } cases[] = {
      {done, false, "  DoT (doğrulamasız)           el sıkışma tamam — yani bağlantı iyi, eksik olan kök sertifikalar"},
      {done, true,
       "  DoT (doğrulamasız)           el sıkışma tamam — yani bağlantı iyi, sertifika cihazın saatine göre geçersiz "
       "(saat 1970-01-01 00:02 UTC)"},
      {refused, false,
       "  DoT (doğrulamasız)           HATA dial tcp 1.1.1.1:853: connection refused — bağlantının kendisi kurulamıyor"},
      {refused, true,
       "  DoT (doğrulamasız)           HATA dial tcp 1.1.1.1:853: connection refused — bağlantının kendisi kurulamıyor"},
      {starved, false, "  DoT (doğrulamasız)           HATA tls handshake: cannot allocate memory"},
  };
  // Every row gets the same device time, but only the finished handshake with clockOnly set prints
  // it: a refused one ignores the flag.
  for (const Case& c : cases) EXPECT_EQ(unverifiedDotLine(c.unverified, c.clockOnly, "1970-01-01 00:02 UTC"), c.want);
}
