// Finding a running process by command name through the process file system,
// and reading its environment.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/device.hpp"

// The id (as named under procRoot) of the first running process, numeric
// entries in byte order, whose trimmed comm equals name; absent when none
// matches. A process that has ended and waits to be reaped (a crashed core
// before its restart) is passed over.
std::optional<std::string> findProcess(std::string_view name,
                                       const std::string& procRoot = std::string(device::kProcRoot));

// A found process: its initial environment and its id as named under /proc.
struct ProcessEnv {
  std::map<std::string, std::string> env;
  std::string pid;
};

// The environment in an environ file: NUL-separated NAME=VALUE pieces, split
// at the first "="; pieces without "=" are skipped, a later name wins.
std::map<std::string, std::string> parseEnviron(std::string_view content);

// findProcess, then that process's environment; absent when no process
// matches or the match's environ can't be read.
std::optional<ProcessEnv> processEnv(std::string_view name,
                                     const std::string& procRoot = std::string(device::kProcRoot));
