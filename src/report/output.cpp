#include "report/output.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "report/utf8.hpp"

void print(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      // Standard output left non-blocking by another program: wait until it
      // takes more.
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        pollfd p{STDOUT_FILENO, POLLOUT, 0};
        if (::poll(&p, 1, -1) >= 0 || errno == EINTR) continue;
      }
      // Nobody reads any more (a pipe or socket whose reader is gone): the
      // rest of the report would go nowhere. Nothing is buffered and no child
      // is running while this program prints, so it can end here.
      if (errno == EPIPE) ::_exit(0);
      // Any other error (a full disk, the file-size limit) ends this write only.
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

void printLine(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text);
  line.push_back('\n');
  print(line);
}

std::string padRight(std::string_view text, std::size_t width) {
  std::string out(text);
  std::size_t n = runeCount(text);
  if (n < width) out.append(width - n, ' ');
  return out;
}

std::string padLeft(std::string_view text, std::size_t width) {
  std::size_t n = runeCount(text);
  std::string out = n < width ? std::string(width - n, ' ') : std::string();
  out.append(text);
  return out;
}

std::string wholeNumber(double value, int width) {
  // printf rounds exactly, ties to even in the default rounding mode.
  char buf[400];
  int n = std::snprintf(buf, sizeof buf, "%*.0f", width, value);
  if (n < 0) return {};
  return std::string(buf, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buf - 1));
}
