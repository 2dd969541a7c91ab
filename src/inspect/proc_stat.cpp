/*
 * Splits a stat line after its last ")", so parentheses in the command name can't move the state
 * from field 0.
 */
#include "inspect/proc_stat.hpp"

#include "base/strings.hpp"

std::vector<std::string_view> statFields(std::string_view stat) {
  std::size_t paren = stat.rfind(')');
  if (paren == std::string_view::npos) return {};
  return fields(stat.substr(paren + 1));
}

bool hasEnded(std::string_view stat) {
  std::vector<std::string_view> f = statFields(stat);
  return !f.empty() && (f[0] == "Z" || f[0] == "X" || f[0] == "x");
}
