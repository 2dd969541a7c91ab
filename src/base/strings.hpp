// Small text helpers shared by the parsers of files and command lines.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

// True for a non-empty text of ASCII decimal digits only.
bool isDigits(std::string_view text);

// True for the ASCII white-space characters: space, \t, \n, \v, \f, \r.
bool isSpace(char c);

// c, or its lower-case letter when it is an ASCII capital.
char lowerAscii(char c);

// text with its ASCII capitals in lower case; every other byte as it is.
std::string lowerAscii(std::string_view text);

// text without leading and trailing white space.
std::string_view trimSpace(std::string_view text);

// Calls visit with each piece of text between separators, in order: k
// separators give k + 1 pieces, empty ones included (an empty text is one
// empty piece).
template <class Visit>
void forEachPiece(std::string_view text, char separator, Visit&& visit) {
  for (;;) {
    std::size_t at = text.find(separator);
    visit(text.substr(0, at));
    if (at == std::string_view::npos) return;
    text.remove_prefix(at + 1);
  }
}

// The pieces of forEachPiece as a list.
std::vector<std::string_view> splitOn(std::string_view text, char separator);

// The pieces of text separated by runs of white space (no empty pieces).
std::vector<std::string_view> fields(std::string_view text);

// The texts as strings.
std::vector<std::string> toStrings(std::span<const std::string_view> texts);
