// Running an external program and showing its output in the report.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/failure.hpp"

// The file that the search path pathList (":"-separated) gives for name; a
// name with "/" is checked as it is. Only absolute entries are searched: an
// empty or relative entry would find a program in whatever directory the
// operator stands in, and run it as root.
Result<std::string> lookPath(std::string_view name, std::string_view pathList);

// lookPath with this program's PATH variable; nothing is found when it is unset.
Result<std::string> lookPath(std::string_view name);

// What a finished child left: its standard output and standard error in the
// order written, and how it ended (not found, not started, exit status, signal).
struct CommandOutcome {
  std::string output;
  Result<void> status;
};

// Runs name (found through the search path) with args, standard input from the
// null device, and waits for it to end.
CommandOutcome runCommand(std::string_view name, const std::vector<std::string>& args);

// The report lines for a finished command: "  $ name args" and then either its
// indented output or "    HATA <failure>".
std::string commandReport(std::string_view name, const std::vector<std::string>& args,
                          const CommandOutcome& outcome);

// runCommand, then prints commandReport.
void run(std::string_view name, const std::vector<std::string>& args);
