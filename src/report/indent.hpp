// Four-space indentation of a block of text.
#pragma once

#include <string>
#include <string_view>

// Every line of text (split at each line feed, empty pieces included) led by
// four spaces; line feeds at the end of the result are removed.
std::string indent(std::string_view text);

// Appends text to out with four spaces after each of its line feeds: indent
// for a text that comes in pieces (the four spaces of the first line go
// before the first piece).
void appendIndented(std::string_view text, std::string& out);
