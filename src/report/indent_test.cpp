/*
 * Checks indent on exact strings; text ending in a line feed yields a last line of spaces.
 */
#include "report/indent.hpp"

#include <gtest/gtest.h>

TEST(Indent, LeadsEveryPieceWithFourSpaces) {
  EXPECT_EQ(indent("x"), "    x");
  EXPECT_EQ(indent("x\n"), "    x\n    ");
  EXPECT_EQ(indent("\n\n"), "    \n    \n    ");
  EXPECT_EQ(indent(""), "    ");
  EXPECT_EQ(indent("a\nb"), "    a\n    b");
  EXPECT_EQ(indent("a\n\nb  "), "    a\n    \n    b  ");
}
