// This program's own environment variables.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// The value of the variable name; absent when it is not set.
std::optional<std::string> environmentVariable(std::string_view name);
