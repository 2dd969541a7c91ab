/*
 * Looks through a process directory for a command name and turns the match's environ file into a
 * map. processEnv chains the steps: findProcess settles on one id, and the reading and parsing
 * then concern that id alone.
 */
#include "inspect/process_env.hpp"

#include "base/files.hpp"
#include "base/strings.hpp"
#include "inspect/proc_stat.hpp"

std::optional<std::string> findProcess(std::string_view name, const std::string& procRoot) {
  Result<std::vector<std::string>> entries = listDirectory(procRoot);
  if (!entries) return std::nullopt;
  for (const std::string& entry : *entries) {
    if (!isDigits(entry)) continue;
    Result<std::string> comm = readFile(procRoot + "/" + entry + "/comm");
    if (!comm || trimSpace(*comm) != name) continue;
    Result<std::string> stat = readFile(procRoot + "/" + entry + "/stat");
    // A stat that can't be read doesn't rule the process out; an ended state does.
    if (stat && hasEnded(*stat)) continue;
    return entry;
  }
  return std::nullopt;
}

std::map<std::string, std::string> parseEnviron(std::string_view content) {
  std::map<std::string, std::string> env;
  forEachPiece(content, '\0', [&](std::string_view piece) {
    std::size_t eq = piece.find('=');
    if (eq != std::string_view::npos) env[std::string(piece.substr(0, eq))] = std::string(piece.substr(eq + 1));
  });
  return env;
}

std::optional<ProcessEnv> processEnv(std::string_view name, const std::string& procRoot) {
  std::optional<std::string> pid = findProcess(name, procRoot);
  if (!pid) return std::nullopt;
  Result<std::string> environ = readFile(procRoot + "/" + *pid + "/environ");
  // The search doesn't go on to a second match when the first one's environ can't be read.
  if (!environ) return std::nullopt;
  return ProcessEnv{parseEnviron(*environ), *pid};
}
