/*
 * Tries the candidate paths in order and turns the version and build settings of the first
 * readable Go executable into the profile the TLS clients follow.
 */
#include "probes/core_profile.hpp"

#include <optional>

#include "base/device.hpp"
#include "base/strings.hpp"
#include "inspect/go_buildinfo.hpp"

GoProfile coreProfileFrom(const std::vector<std::string>& candidates) {
  for (const std::string& path : candidates) {
    Result<GoBuildInfo> info = readGoExecutable(path);
    if (!info) continue;
    const std::string_view body = moduleInfoBody(info->modules);
    const std::optional<std::string> godebug = buildSetting(body, "DefaultGODEBUG");
    const std::optional<std::string> goarch = buildSetting(body, "GOARCH");
    return goProfile(info->version, godebug.value_or(""), goarch ? std::string_view(*goarch) : ownGoarch());
  }
  // With the version left empty, goProfile falls back to the newest release it models.
  return goProfile("", "");
}

GoProfile coreProfile() { return coreProfileFrom(toStrings(device::kCoreExecutables)); }
