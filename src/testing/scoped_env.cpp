/*
 * Saves each variable's old value, applies the new one and puts the old ones back on destruction.
 * The environment belongs to the whole process, so other threads see the change too.
 */
#include "testing/scoped_env.hpp"

#include <cstdlib>

namespace {

void apply(const std::string& name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
}

}  // namespace

ScopedEnv::ScopedEnv(const Values& values) {
  for (const auto& [name, value] : values) {
    const char* old = std::getenv(name.c_str());
    // Must be read before apply; nullopt keeps "was not set" apart from "was empty".
    saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
    apply(name, value);
  }
}

ScopedEnv::~ScopedEnv() {
  for (const auto& [name, value] : saved) apply(name, value);
}

ScopedEnv::Values noProxies() {
  ScopedEnv::Values env;
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                           "no_proxy", "NO_PROXY"}) {
    env[name] = std::nullopt;
  }
  return env;
}
