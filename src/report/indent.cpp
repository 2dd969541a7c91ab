#include "report/indent.hpp"

#include "base/strings.hpp"

std::string indent(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  forEachPiece(text, '\n', [&](std::string_view line) {
    out += "    ";
    out.append(line);
    out.push_back('\n');
  });
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}
