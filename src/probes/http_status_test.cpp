#include "probes/http_status.hpp"

#include <gtest/gtest.h>

TEST(ParseStatusLine, KeepsThePhraseOfHttp1AndUsesTheStandardOneAfter) {
  struct Case {
    const char* line;
    int code;
    const char* text;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\n", 200, "200 OK"},
      {"HTTP/1.1 418 I'm a teapot\r\n", 418, "418 I'm a teapot"},
      {"HTTP/1.1 404 Nicht gefunden\r\n", 404, "404 Nicht gefunden"},
      {"HTTP/1.0 503 Service Unavailable\n", 503, "503 Service Unavailable"},
      {"HTTP/1.1 200\r\n", 200, "200"},
      {"HTTP/1.1   200 OK\r\n", 200, "200 OK"},
      {"HTTP/2 200 \r\n", 200, "200 OK"},
      {"HTTP/2 404 \r\n", 404, "404 Not Found"},
      {"HTTP/2 500 \r\n", 500, "500 Internal Server Error"},
      {"HTTP/2 308 \r\n", 308, "308 Permanent Redirect"},
      {"HTTP/2 599 \r\n", 599, "599 "},  // no standard phrase: the code and a space
      {"HTTP/2 299 \r\n", 299, "299 "},
      {"HTTP/3 204 \r\n", 204, "204 No Content"},
  };
  for (const Case& c : cases) {
    std::optional<StatusLine> got = parseStatusLine(c.line);
    ASSERT_TRUE(got) << c.line;
    EXPECT_EQ(got->code, c.code) << c.line;
    EXPECT_EQ(got->text, c.text) << c.line;
  }
}

TEST(ParseStatusLine, EscapesWhatWouldSteerTheTerminalInTheServersPhrase) {
  struct Case {
    std::string line;
    const char* text;
  } cases[] = {
      {"HTTP/1.1 200 OK\x1b[2J\x1b]0;x\x07\r\n", R"(200 OK\x1b[2J\x1b]0;x\a)"},
      {"HTTP/1.1 200 O\rK\r\n", R"(200 O\rK)"},
      {std::string("HTTP/1.1 200 \x00\x7f\xff\xc2\x9b\r\n", 20), R"(200 \x00\x7f\xff\u009b)"},
      {"HTTP/1.1 404 Dosya bulunamadı \"\\\r\n", "404 Dosya bulunamadı \"\\"},  // printable: as sent
  };
  for (const Case& c : cases) {
    std::optional<StatusLine> got = parseStatusLine(c.line);
    ASSERT_TRUE(got) << c.text;
    EXPECT_EQ(got->text, c.text);
  }
}

TEST(ParseStatusLine, RejectsWhatIsNotAStatusLine) {
  for (const char* line : {"Content-Type: text/plain\r\n", "\r\n", "HTTP/1.1\r\n", "HTTP/1.1 20 OK\r\n",
                           "HTTP/1.1 2000 OK\r\n", "HTTP/1.1 OK 200\r\n", "http/1.1 200 OK\r\n"}) {
    EXPECT_FALSE(parseStatusLine(line)) << line;
  }
}

TEST(StatusPhrase, KnowsTheCommonCodes) {
  EXPECT_EQ(statusPhrase(200), "OK");
  EXPECT_EQ(statusPhrase(404), "Not Found");
  EXPECT_EQ(statusPhrase(429), "Too Many Requests");
  EXPECT_EQ(statusPhrase(299), "");
}
