// Failures are values: a result, or the text of what went wrong and the errno
// behind it where there was one.
#pragma once

#include <cerrno>
#include <expected>
#include <string>
#include <string_view>

struct Failure {
  std::string text;
  int err = 0;  // the errno of a failed system call; 0 for other failures
};

template <class T>
using Result = std::expected<T, Failure>;

inline std::unexpected<Failure> failure(std::string text, int err = 0) {
  return std::unexpected<Failure>(Failure{std::move(text), err});
}
inline std::unexpected<Failure> failure(Failure f) { return std::unexpected<Failure>(std::move(f)); }

// The reason text for an errno value, e.g. "no such file or directory".
std::string errnoText(int err);

// "<what>: <reason>" for a failed system call, keeping its errno.
std::unexpected<Failure> systemFailure(const std::string& what, int err);

// A lack of memory, "<what>: cannot allocate memory" (what alone when empty),
// with errno ENOMEM; and whether a failure is one.
Failure memoryFailure(std::string_view what = {});
inline bool isMemoryFailure(const Failure& f) { return f.err == ENOMEM; }
