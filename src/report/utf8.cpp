/*
 * Decodes UTF-8 strictly and looks code points up in a table of ranges. Decoding yields a width of
 * at least 1 even for invalid bytes, so a loop that removes that width each time comes to an end.
 */
#include "report/utf8.hpp"

#include <algorithm>
#include <iterator>

Rune decodeRune(std::string_view s) {
  const Rune bad{0xFFFD, 1, false};
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c0 = b(0);
  if (c0 < 0x80) return {c0, 1, true};
  std::size_t need;
  char32_t value;
  unsigned char lo = 0x80, hi = 0xBF;  // accepted range of the second byte
  // 0xC0 and 0xC1 are left out: they could only start overlong forms of ASCII.
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    need = 2;
    value = c0 & 0x1F;
  } else if (c0 >= 0xE0 && c0 <= 0xEF) {
    need = 3;
    value = c0 & 0x0F;
    // A smaller second byte would give a value below 0x800, which fits in two bytes.
    if (c0 == 0xE0) lo = 0xA0;
    if (c0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (c0 >= 0xF0 && c0 <= 0xF4) {
    need = 4;
    value = c0 & 0x07;
    if (c0 == 0xF0) lo = 0x90;
    // A larger second byte would pass U+10FFFF.
    if (c0 == 0xF4) hi = 0x8F;
  } else {
    return bad;
  }
  if (s.size() < need) return bad;
  if (b(1) < lo || b(1) > hi) return bad;
  // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
  value = (value << 6) | (b(1) & 0x3F);
  for (std::size_t i = 2; i < need; ++i) {
    if (b(i) < 0x80 || b(i) > 0xBF) return bad;
    value = (value << 6) | (b(i) & 0x3F);
  }
  return {value, need, true};
}

std::size_t runeCount(std::string_view text) {
  std::size_t n = 0;
  while (!text.empty()) {
    text.remove_prefix(decodeRune(text).width);
    ++n;
  }
  return n;
}

namespace {
struct Range {
  char32_t lo, hi;
};
constexpr Range kPrintable[] = {
#include "report/printable_table.inc"
};
}  // namespace

bool isPrintable(char32_t rune) {
  // Finds the first range starting after rune, so only the range before it can contain rune. This
  // needs the table sorted and without overlaps.
  auto it = std::upper_bound(std::begin(kPrintable), std::end(kPrintable), rune,
                             [](char32_t r, const Range& range) { return r < range.lo; });
  if (it == std::begin(kPrintable)) return false;
  --it;
  return rune <= it->hi;
}
