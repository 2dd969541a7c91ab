// Quoting a text for the report the way Go's %q does.
#pragma once

#include <string>
#include <string_view>

// Text in double quotes with Go's %q escapes; printable characters stay as they are.
std::string quote(std::string_view text);

// Text from outside shown without quotes: every character %q would escape,
// escaped the same way, but the double quote and the backslash stay as they
// are. Nothing that steers a terminal gets through.
std::string escapeUnprintable(std::string_view text);
