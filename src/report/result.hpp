// Failures are values: a result or the text of what went wrong.
#pragma once

#include <expected>
#include <string>

template <class T>
using Result = std::expected<T, std::string>;

inline std::unexpected<std::string> failure(std::string text) {
  return std::unexpected<std::string>(std::move(text));
}
