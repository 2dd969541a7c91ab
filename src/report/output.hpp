// Report output: unbuffered writes to standard output and the text forms the
// report prints (quoting, padding by code points, whole-number rounding).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Writes text to standard output at once (no buffering); errors are ignored.
void print(std::string_view text);

// Writes text followed by a line feed.
void printLine(std::string_view text);

// Decodes one code point from the front of text the way Go does: an invalid
// or truncated sequence yields -1 with width 1. Text must not be empty.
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

// Text in double quotes with Go's %q escapes; printable characters stay as they are.
std::string quote(std::string_view text);

// Text padded with spaces on the right (padRight) or left (padLeft) to width
// code points; a longer text is not cut.
std::string padRight(std::string_view text, std::size_t width);
std::string padLeft(std::string_view text, std::size_t width);

// A double rounded to a whole number (ties to even), left-padded to width.
std::string wholeNumber(double value, int width = 0);
