/*
 * Makes a directory under /tmp for each object and deletes its whole tree on destruction, where
 * error codes keep a failed step from throwing.
 */
#include "testing/temp_dir.hpp"

#include <stdlib.h>

#include <fstream>

TempDir::TempDir() {
  char tmpl[] = "/tmp/lumo-unit.XXXXXX";
  path = ::mkdtemp(tmpl);
  std::filesystem::permissions(path, std::filesystem::perms(0755));
}

TempDir::~TempDir() {
  std::error_code ec;
  // Give back permissions a test took away so everything can be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Runs before the iterator descends into the directory; a symlink is skipped because
    // permissions would change its target.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      std::filesystem::permissions(it->path(), std::filesystem::perms(0755), ec);
  }
  std::filesystem::permissions(path, std::filesystem::perms(0755), ec);
  std::filesystem::remove_all(path, ec);
}

std::string TempDir::write(const std::string& name, const std::string& content) const {
  std::string p = *this / name;
  std::filesystem::create_directories(std::filesystem::path(p).parent_path());
  // The temporary stream closes at the end of this statement, so the content is written before the
  // path is returned.
  std::ofstream(p, std::ios::binary) << content;
  return p;
}
