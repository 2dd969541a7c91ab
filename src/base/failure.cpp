/*
 * Turns errno values into failure texts, with the C library's message as the reason.
 */
#include "base/failure.hpp"

#include <cstring>

#include "base/strings.hpp"

std::string errnoText(int err) {
  std::string text = std::strerror(err);
  // strerror begins with a capital; the texts read "open x: no such file or directory".
  if (!text.empty()) text[0] = lowerAscii(text[0]);
  return text;
}

std::unexpected<Failure> systemFailure(const std::string& what, int err) {
  return failure(what + ": " + errnoText(err), err);
}

Failure memoryFailure(std::string_view what) {
  std::string text = what.empty() ? std::string() : std::string(what) + ": ";
  return Failure{text + errnoText(ENOMEM), ENOMEM};
}
