/*
 * Compares whereRow's lines with exact texts, using made-up replies and no network. AskReply takes
 * the milliseconds first: {3, 1} is 3 ms and 1 answer.
 */
#include "probes/where.hpp"

#include <gtest/gtest.h>

TEST(WhereRow, SuccessRowsArePaddedByCharacters) {
  // The label has 22 characters but 24 bytes in UTF-8, so padding by bytes would add nothing and
  // shift the address column.
  EXPECT_EQ(whereRow("çekirdeğin kendi portu", "127.0.0.1:15353", AskReply{3, 1}),
            "  çekirdeğin kendi portu   127.0.0.1:15353    1 cevap, 3 ms\n");
  EXPECT_EQ(whereRow("Google", "8.8.8.8:53", AskReply{12, 0}),
            "  Google                   8.8.8.8:53         0 cevap, 12 ms\n");
}

TEST(WhereRow, FailureRow) {
  EXPECT_EQ(whereRow("Cloudflare", "1.1.1.1:53", failure("kısa cevap")),
            "  Cloudflare               1.1.1.1:53         cevap yok (kısa cevap)\n");
}

TEST(WhereRow, WarningOnlyOnASuccessfulFourthRow) {
  // Even 0 answers bring the warning: a reply is enough.
  EXPECT_EQ(whereRow("var olmayan çözümleyici", "192.0.2.53:53", AskReply{4, 0}),
            "  var olmayan çözümleyici  192.0.2.53:53      0 cevap, 4 ms"
            "  <-- BURASI CEVAP VERİYORSA 53. PORT ELE GEÇİRİLİYOR\n");
  EXPECT_EQ(whereRow("var olmayan çözümleyici", "192.0.2.53:53",
                     failure("read udp 169.254.53.2:40000->192.0.2.53:53: i/o timeout")),
            "  var olmayan çözümleyici  192.0.2.53:53      cevap yok "
            "(read udp 169.254.53.2:40000->192.0.2.53:53: i/o timeout)\n");
}

TEST(WhereRow, LongValuesAreNotCut) {
  // 31 and 21 characters exceed the widths of 24 and 18.
  EXPECT_EQ(whereRow("a label longer than twenty-four", "255.255.255.255:65535", AskReply{1, 65535}),
            "  a label longer than twenty-four 255.255.255.255:65535 65535 cevap, 1 ms\n");
}
