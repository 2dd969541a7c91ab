/*
 * Wraps getenv; a variable set to nothing gives an empty string, not an absence.
 */
#include "base/environment.hpp"

#include <cstdlib>

std::optional<std::string> environmentVariable(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}
