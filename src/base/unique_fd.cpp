/*
 * Moves a descriptor between owners by setting the source to -1, so that only one closes it.
 */
#include "base/unique_fd.hpp"

#include <unistd.h>

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) reset(other.release());
  return *this;
}

int UniqueFd::release() {
  int d = fd;
  fd = -1;
  return d;
}

void UniqueFd::reset(int descriptor) {
  if (fd >= 0) ::close(fd);
  fd = descriptor;
}
