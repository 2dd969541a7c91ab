// The one owner of a file descriptor: closed when the owner goes out of scope.
#pragma once

struct UniqueFd {
  int fd = -1;  // -1: none

  UniqueFd() = default;
  explicit UniqueFd(int descriptor) : fd(descriptor) {}
  UniqueFd(UniqueFd&& other) noexcept : fd(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd; }
  bool valid() const { return fd >= 0; }
  // Gives the descriptor up without closing it.
  int release();
  // Closes the descriptor held (if any) and holds descriptor instead.
  void reset(int descriptor = -1);
};
