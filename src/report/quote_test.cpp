#include "report/quote.hpp"

#include <gtest/gtest.h>

TEST(Quote, EscapesLikeGo) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", R"("")"},
      {"cpu5", R"("cpu5")"},
      {"CPU", R"("CPU")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\t\n\v\f\r", R"("\a\b\t\n\v\f\r")"},
      {std::string("\x00\x01\x1b\x7f", 4), R"("\x00\x01\x1b\x7f")"},
      {"\x1f", R"("\x1f")"},                        // last control below the space
      {" ", R"(" ")"},                              // the space itself is printable
      {"~", R"("~")"},                              // last printable ASCII (DEL: above)
      {"ığüşöç İĞÜŞÖÇ", R"("ığüşöç İĞÜŞÖÇ")"},
      {"\xff", R"("\xff")"},                        // invalid byte
      {"\x80x", R"("\x80x")"},                      // lone continuation byte
      {"\xe2\x82", R"("\xe2\x82")"},                // truncated sequence: byte by byte
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},        // surrogate
      {"\xc0\xaf", R"("\xc0\xaf")"},                // overlong
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},         // U+FFFD itself is printable
      {"\xc2\x9f", R"("\u009f")"},                  // last C1 control
      {"\xc2\xa0", R"("\u00a0")"},                  // no-break space
      {"\xc2\xa1", "\"\xc2\xa1\""},                 // inverted exclamation mark: printable
      {"\xef\xbf\xbf", R"("\uffff")"},              // noncharacter, the last of four hex digits
      {"\xf0\x90\x80\x80", "\"\xf0\x90\x80\x80\""},  // U+10000, a letter: printable
      {"\xc2\xad", R"("\u00ad")"},                  // soft hyphen (format)
      {"\xe2\x80\xa8", R"("\u2028")"},              // line separator
      {"\xc2\x85", R"("\u0085")"},                  // C1 control
      {"\xee\x80\x80", R"("\ue000")"},              // private use
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},      // language tag (format), above U+FFFF
      {"\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},  // emoji: a symbol
      {"\xcd\xb8", R"("\u0378")"},                  // unassigned
  };
  for (const Case& c : cases) EXPECT_EQ(quote(c.in), c.want) << c.want;
}

TEST(EscapeUnprintable, EscapesWhatQuoteEscapesButQuotesAndBackslashes) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", ""},
      {"I'm a teapot", "I'm a teapot"},
      {"a\"b\\c", "a\"b\\c"},  // printable: as it stands
      {"ığüşöç İĞÜŞÖÇ \xf0\x9f\x98\x80", "ığüşöç İĞÜŞÖÇ \xf0\x9f\x98\x80"},
      {"OK\x1b[2J\x1b]0;x\x07", R"(OK\x1b[2J\x1b]0;x\a)"},
      {std::string("\x00\t\r\n\x7f", 5), R"(\x00\t\r\n\x7f)"},
      {"\xff\xc0\xaf", R"(\xff\xc0\xaf)"},  // not UTF-8
      {"\xc2\x9b" "31m", R"(\u009b31m)"},      // C1 control
      {"\xe2\x80\xae", R"(\u202e)"},           // right-to-left override
  };
  for (const Case& c : cases) EXPECT_EQ(escapeUnprintable(c.in), c.want) << c.want;
}
