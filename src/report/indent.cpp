/*
 * Indents text in one pass, copying up to each line feed and adding four spaces after it.
 */
#include "report/indent.hpp"

std::string indent(std::string_view text) {
  std::string out = "    ";
  out.reserve(text.size() + 16);
  appendIndented(text, out);
  return out;
}

void appendIndented(std::string_view text, std::string& out) {
  for (std::size_t at; (at = text.find('\n')) != std::string_view::npos; text.remove_prefix(at + 1)) {
    out.append(text.substr(0, at));
    out += "\n    ";
  }
  out.append(text);
}
