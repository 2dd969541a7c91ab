// Report output: unbuffered writes to standard output and the text forms the
// report prints (padding by code points, whole-number rounding).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Writes text to standard output at once (no buffering), waiting while a
// non-blocking output is full. When the reader is gone (EPIPE) the program
// ends there, with status 0; other errors end the write and are ignored.
void print(std::string_view text);

// Writes text followed by a line feed.
void printLine(std::string_view text);

// Text padded with spaces on the right (padRight) or left (padLeft) to width
// code points; a longer text is not cut.
std::string padRight(std::string_view text, std::size_t width);
std::string padLeft(std::string_view text, std::size_t width);

// A double rounded to a whole number (ties to even), left-padded to width.
std::string wholeNumber(double value, int width = 0);
