#include "report/indent.hpp"

std::string indent(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (;;) {
    std::size_t nl = text.find('\n');
    out += "    ";
    out.append(text.substr(0, nl));
    out.push_back('\n');
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}
