/*
 * Compares scanText with the C library's sscanf: each format in the table runs through both on the
 * same text, either side filling its own Slots, and the two are compared as printed lines. Fixed
 * texts come first, then random ones; a last test covers a directive that scanText does not read.
 */
#include "base/scan_text.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>

namespace {

// Gives scanText the variable arguments of sscanf, so that FORMAT can hand both the same list.
int scan(const char* text, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = scanText(text, format, args);
  va_end(args);
  return n;
}

// What a format fills, as one line: the count, then each value as stored,
// from ours and from the C library's sscanf alike.
struct Slots {
  // Slots that nothing was stored to keep these values on both sides, so line() also compares what
  // was left untouched.
  int i[4] = {-7, -7, -7, -7};
  unsigned u[2] = {7, 7};
  unsigned short hu[3] = {7, 7, 7};
  long l = -7;
  int n[3] = {-1, -1, -1};
  char c[4] = {'?', '?', '?', '?'};
  char s[2][256] = {"?", "?"};  // room for the widest text directive, %255[...]
  std::string line(int count) const {
    std::string out = std::to_string(count);
    for (int v : i) out += " " + std::to_string(v);
    for (unsigned v : u) out += " " + std::to_string(v);
    for (unsigned short v : hu) out += " " + std::to_string(v);
    out += " " + std::to_string(l);
    for (int v : n) out += " " + std::to_string(v);
    // c is taken by length because %c writes no terminator; s holds terminated strings.
    out += " [" + std::string(c, 4) + "] [" + s[0] + "] [" + s[1] + "]";
    return out;
  }
};

// Each format the linked libraries give sscanf, with its arguments.
using Runner = int (*)(const char* text, Slots& s, bool ours);
// The lambda captures nothing, so it converts to a Runner; fmt stays a literal in both calls.
#define FORMAT(fmt, ...)                                                            \
  [](const char* text, Slots& s, bool ours) {                                       \
    return ours ? scan(text, fmt, __VA_ARGS__) : std::sscanf(text, fmt, __VA_ARGS__); \
  }
struct Format {
  const char* name;
  Runner run;
};
// The last entry, on "abc-]yz": "%[a-c-]" takes "abc-", "%2c" takes "]y", "%[^]x]" takes "z", and
// %n stores 7, for a count of 3.
const Format kFormats[] = {
    {"status line", FORMAT(" HTTP/%1d.%1d%c%3d%c", &s.i[0], &s.i[1], &s.c[0], &s.i[2], &s.c[1])},
    {"HTTP/2 status", FORMAT(" HTTP/%1[23] %d", s.s[0], &s.i[0])},
    {"old status", FORMAT(" HTTP %3d", &s.i[0])},
    {"proxy status", FORMAT("HTTP/1.%d %d", &s.i[0], &s.i[1])},
    {"host pair", FORMAT("%255[^:]:%d", s.s[0], &s.i[0])},
    {"month name", FORMAT("%31[ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz]", s.s[0])},
    {"clock", FORMAT("%02d:%02d:%02d%n", &s.i[0], &s.i[1], &s.i[2], &s.n[0])},
    {"short clock", FORMAT("%02d:%02d%n", &s.i[0], &s.i[1], &s.n[0])},
    {"tz offset", FORMAT("%hu%n:%hu%n:%hu%n", &s.hu[0], &s.n[0], &s.hu[1], &s.n[1], &s.hu[2], &s.n[2])},
    {"tz rule", FORMAT("%hu.%hu.%hu%n", &s.hu[0], &s.hu[1], &s.hu[2], &s.n[0])},
    {"port", FORMAT("%u", &s.u[0])},
    {"signed port", FORMAT("%d", &s.i[0])},
    {"long", FORMAT("%ld %% %*d %s%n", &s.l, s.s[0], &s.n[0])},
    {"ranges", FORMAT("%[a-c-]%2c%[^]x]%n", s.s[0], s.c, s.s[1], &s.n[0])},
};
#undef FORMAT

}  // namespace

// The same count and the same values as the C library's own sscanf, for
// each format on texts that take every path: matches, mismatches, an early
// end, signs, widths, overflow; then on random texts.
TEST(ScanText, ReadsAsTheCLibraryDoes) {
  // "70000:1" makes %hu store 4464, which is 70000 - 65536; "18446744073709551616" is 2^64, one
  // more than a 64-bit unsigned long holds.
  const char* texts[] = {
      "", " ", "HTTP/1.1 200 OK", " HTTP/1.1 200", "HTTP/1.0 404", "HTTP/2 301", "HTTP/3 200", "HTTP/1.1 2000",
      "HTTP/1.1 -12 x", "HTTP/1.x 200", "HTTP/11 200", "HTTP 200", "HTTP", "HTTP/", "HTTP/1.", "HTTP/1.1",
      "example.com:443", ":443", "example.com:", "example.com:99999999999", "example.com:-5", "Wed", "12:34:56",
      "1:2:3x", "12:34", "99:99:99", "-1:+2", "2:30:00", "25", "M3.2.0", "3.2.0/2", "65536", "70000:1",
      "4294967296", "-1", "+7", "   8080", "12 % 34 word", "12 %34 word", "abc-]yz", "a", "ab", "x]", "--", "0",
      "0008", "2147483648", "-2147483649", "18446744073709551616",
  };
  for (const Format& f : kFormats) {
    for (const char* text : texts) {
      Slots ours, theirs;
      const int a = f.run(text, ours, true);
      const int b = f.run(text, theirs, false);
      EXPECT_EQ(ours.line(a), theirs.line(b)) << f.name << " on \"" << text << "\"";
    }
  }
  // A fixed seed gives the same texts in each run, so a failure can be repeated.
  std::mt19937 random(29);
  const char alphabet[] = "0123456789 +-.:%HTPab/]\t";
  for (const Format& f : kFormats) {
    for (int round = 0; round < 2000; ++round) {
      char text[12] = {};
      // At most 11, so the zeroed array keeps a terminator.
      const int length = static_cast<int>(random() % sizeof text);
      // The 1 leaves out the alphabet's own terminator.
      for (int k = 0; k < length; ++k) text[k] = alphabet[random() % (sizeof alphabet - 1)];
      Slots ours, theirs;
      const int a = f.run(text, ours, true);
      const int b = f.run(text, theirs, false);
      ASSERT_EQ(ours.line(a), theirs.line(b)) << f.name << " on \"" << text << "\"";
    }
  }
}

TEST(ScanText, StopsAtADirectiveItDoesNotRead) {
  int a = 0;
  double d = 0;
  // The l is read as a length and f is no known conversion, so the scan ends with the one value of
  // %d and leaves d alone.
  EXPECT_EQ(scan("5 2.5", "%d %lf", &a, &d), 1);
  EXPECT_EQ(a, 5);
  EXPECT_EQ(d, 0);
}
