// Quoting a text for the report the way Go's %q does.
#pragma once

#include <string>
#include <string_view>

// Text in double quotes with Go's %q escapes; printable characters stay as they are.
std::string quote(std::string_view text);
