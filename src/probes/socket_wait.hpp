// Deadline waits on non-blocking sockets, and a socket closed with its owner.
#pragma once

#include <chrono>

// A socket descriptor closed when its owner goes out of scope (-1: none).
struct OwnedSocket {
  int fd = -1;
  OwnedSocket() = default;
  explicit OwnedSocket(int descriptor) : fd(descriptor) {}
  OwnedSocket(const OwnedSocket&) = delete;
  OwnedSocket& operator=(const OwnedSocket&) = delete;
  ~OwnedSocket();
};

// Waits until fd is ready for events (or has an error the next call will
// report). 0 when ready, ETIMEDOUT once the deadline has passed, else poll's errno.
int waitReady(int fd, short events, std::chrono::steady_clock::time_point deadline);
