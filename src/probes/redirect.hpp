// Redirects as the core's HTTP client follows them: which codes, where to,
// and what a response head says about it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/failure.hpp"

// The redirect codes that are followed (301, 302, 303, 307, 308).
bool isFollowedRedirect(int code);

// The value of a header line ("Location: /next\r\n"), without the white space
// around it, when the line's field name is name in any case; nothing otherwise.
std::optional<std::string_view> headerValue(std::string_view line, std::string_view name);

// Where a redirect leads: location (a Location header's value) resolved
// against url, the address that answered with it; a failure naming the
// header when location is no URL reference.
Result<std::string> redirectTarget(const std::string& url, const std::string& location);
