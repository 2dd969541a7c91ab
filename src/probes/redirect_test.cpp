#include "probes/redirect.hpp"

#include <gtest/gtest.h>

TEST(HeaderValue, ReadsTheNamedFieldInAnyCase) {
  EXPECT_EQ(headerValue("Location: /next", "Location"), "/next");
  EXPECT_EQ(headerValue("location:https://a.test/x  ", "Location"), "https://a.test/x");  // HTTP/2 names
  EXPECT_EQ(headerValue("LOCATION: \t/x", "location"), "/x");
  EXPECT_EQ(headerValue("Location:", "Location"), "");
  EXPECT_FALSE(headerValue("Content-Location: /x", "Location"));
  EXPECT_FALSE(headerValue("Locations: /x", "Location"));
  EXPECT_FALSE(headerValue("X-Location /x", "Location"));
}

TEST(RedirectTarget, ResolvesTheLocationAgainstTheAddressThatAnswered) {
  const std::string from = "https://1.1.1.1/dns-query?name=example.com&type=A";
  struct Case {
    std::string location;
    std::string want;
  } cases[] = {
      {"https://one.one.one.one/dns-query?x=1", "https://one.one.one.one/dns-query?x=1"},
      {"/elsewhere?y=2", "https://1.1.1.1/elsewhere?y=2"},
      {"next", "https://1.1.1.1/next"},
      {"//portal.test/login", "https://portal.test/login"},
      {"http://portal.test:8080/", "http://portal.test:8080/"},
      {"?name=other", "https://1.1.1.1/dns-query?name=other"},
      {"/a b", "https://1.1.1.1/a%20b"},
  };
  for (const Case& c : cases) {
    Result<std::string> got = redirectTarget(from, c.location);
    ASSERT_TRUE(got) << c.location << ": " << got.error().text;
    EXPECT_EQ(*got, c.want) << c.location;
  }
}

TEST(RedirectTarget, ALocationThatIsNoUrlNamesTheHeader) {
  Result<std::string> got = redirectTarget("https://1.1.1.1/dns-query", "http://[::1/");
  ASSERT_FALSE(got) << *got;
  EXPECT_TRUE(got.error().text.starts_with("failed to parse Location header \"http://[::1/\": ")) << got.error().text;
}
