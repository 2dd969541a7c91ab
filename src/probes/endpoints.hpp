// Built-in names the resolver probes use.
#pragma once

#include <string_view>

// The name both resolver probes ask for: a reserved example domain that always resolves.
inline constexpr std::string_view kProbeName = "example.com";

// The host name under which the resolver at 1.1.1.1 serves DoH and DoT, and
// which its certificate covers.
inline constexpr std::string_view kResolverHost = "one.one.one.one";
