#include "inspect/process_env.hpp"

#include <algorithm>

#include "report/files.hpp"

namespace {

bool isDecimal(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string_view trimSpace(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::map<std::string, std::string> parseEnviron(std::string_view content) {
  std::map<std::string, std::string> env;
  for (;;) {
    std::size_t nul = content.find('\0');
    std::string_view piece = content.substr(0, nul);
    std::size_t eq = piece.find('=');
    if (eq != std::string_view::npos) env[std::string(piece.substr(0, eq))] = std::string(piece.substr(eq + 1));
    if (nul == std::string_view::npos) break;
    content.remove_prefix(nul + 1);
  }
  return env;
}

std::optional<ProcessEnv> processEnv(std::string_view name, const std::string& procRoot) {
  Result<std::vector<std::string>> entries = listDirectory(procRoot);
  if (!entries) return std::nullopt;
  for (const std::string& entry : *entries) {
    if (!isDecimal(entry)) continue;
    Result<std::string> comm = readFile(procRoot + "/" + entry + "/comm");
    if (!comm || trimSpace(*comm) != name) continue;
    Result<std::string> environ = readFile(procRoot + "/" + entry + "/environ");
    if (!environ) return std::nullopt;
    return ProcessEnv{parseEnviron(*environ), entry};
  }
  return std::nullopt;
}
