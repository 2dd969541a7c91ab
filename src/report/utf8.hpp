// UTF-8 decoding as Go does it, and which code points print as they are.
#pragma once

#include <cstddef>
#include <string_view>

// One code point from the front of a text: an invalid or truncated sequence
// yields U+FFFD, invalid, with width 1. Text must not be empty.
struct Rune {
  char32_t value;  // code point, or U+FFFD for an invalid byte
  std::size_t width;
  bool valid;
};
Rune decodeRune(std::string_view text);

// Number of code points in text, an invalid byte counting as one.
std::size_t runeCount(std::string_view text);

// True for code points of the Unicode categories L, M, N, P, S and the ASCII space.
bool isPrintable(char32_t rune);
