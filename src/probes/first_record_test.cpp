#include "probes/first_record.hpp"

#include <gtest/gtest.h>

#include <string>

TEST(FirstRecordKind, TellsTlsFromPlainHttpAndOtherBytes) {
  struct Case {
    std::string header;
    FirstRecord want;
  } cases[] = {
      {std::string("\x16\x03\x03\x00\x7a", 5), FirstRecord::tls},    // a server hello
      {std::string("\x16\x03\x01\x00\x7a", 5), FirstRecord::tls},    // record version 1.0
      {std::string("\x15\x03\x03\x00\x02", 5), FirstRecord::tls},    // an alert
      {std::string("\x16\x0f\xff\x00\x02", 5), FirstRecord::tls},    // the highest version that may be one
      {"HTTP/1.1 302 Found", FirstRecord::http},                       // a captive portal
      {"HTTP/", FirstRecord::http},
      {"http/1.1 200 OK", FirstRecord::other},                         // not as an HTTP server writes it
      {"SSH-2.0-OpenSSH", FirstRecord::other},
      {std::string("\x17\x03\x03\x00\x20", 5), FirstRecord::other},  // application data before any handshake
      {std::string("\x16\x10\x00\x00\x02", 5), FirstRecord::other},  // a version no TLS has
      {std::string("\x16\x03\x03", 3), FirstRecord::other},          // too short to be a header
  };
  for (const Case& c : cases) {
    EXPECT_EQ(firstRecordKind(reinterpret_cast<const unsigned char*>(c.header.data()), c.header.size()), c.want)
        << c.header;
  }
}

TEST(NotTlsReason, OnlyForAFirstRecordThatIsNotTls) {
  EXPECT_EQ(notTlsReason(FirstRecord::http), "first record does not look like a TLS handshake");
  EXPECT_EQ(notTlsReason(FirstRecord::other), "first record does not look like a TLS handshake");
  EXPECT_FALSE(notTlsReason(FirstRecord::tls));
  EXPECT_FALSE(notTlsReason(FirstRecord::unseen));
}
