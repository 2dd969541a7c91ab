// Test helper: environment variables set (or unset) for one scope.
#pragma once

#include <map>
#include <optional>
#include <string>

// Sets each variable to its value, or unsets it for nullopt; the destructor
// puts back what was there before.
struct ScopedEnv {
  using Values = std::map<std::string, std::optional<std::string>>;
  Values saved;
  explicit ScopedEnv(const Values& values);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
};

// Every proxy variable that an HTTP client might read, unset, whatever the
// machine running the tests has.
ScopedEnv::Values noProxies();
