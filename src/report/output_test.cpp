#include "report/output.hpp"

#include <gtest/gtest.h>

TEST(Padding, CountsCodePoints) {
  EXPECT_EQ(padRight("var olmayan çözümleyici", 24), "var olmayan çözümleyici ");
  EXPECT_EQ(padRight("çekirdeğin kendi portu", 24), "çekirdeğin kendi portu  ");
  EXPECT_EQ(padRight("127.0.0.1:15353", 18), "127.0.0.1:15353   ");
  EXPECT_EQ(padRight("longer than five", 5), "longer than five");
  EXPECT_EQ(padRight("\xff\xfe", 3), "\xff\xfe ");  // each invalid byte counts once
  EXPECT_EQ(padLeft("ş", 3), "  ş");
}

TEST(WholeNumber, RoundsHalfToEven) {
  EXPECT_EQ(wholeNumber(0.5, 3), "  0");
  EXPECT_EQ(wholeNumber(1.5, 3), "  2");
  EXPECT_EQ(wholeNumber(2.5, 3), "  2");
  EXPECT_EQ(wholeNumber(99.6, 3), "100");
  EXPECT_EQ(wholeNumber(1234.0, 3), "1234");
  EXPECT_EQ(wholeNumber(-0.4), "-0");
  EXPECT_EQ(wholeNumber(85.49999), "85");
}
