#include "base/failure.hpp"

#include <cctype>
#include <cstring>

std::string errnoText(int err) {
  std::string text = std::strerror(err);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

std::unexpected<Failure> systemFailure(const std::string& what, int err) {
  return failure(what + ": " + errnoText(err), err);
}
