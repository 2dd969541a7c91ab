// Test helper: a fresh temporary directory, removed with everything in it.
#pragma once

#include <filesystem>
#include <string>

struct TempDir {
  std::filesystem::path path;
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The path of name inside the directory.
  std::string operator/(const std::string& name) const { return (path / name).string(); }

  // Writes content to name (creating parent directories) and returns its path.
  std::string write(const std::string& name, const std::string& content) const;
};
