// Four-space indentation of a block of text.
#pragma once

#include <string>
#include <string_view>

// Every line of text (split at each line feed, empty pieces included) led by
// four spaces; line feeds at the end of the result are removed.
std::string indent(std::string_view text);
