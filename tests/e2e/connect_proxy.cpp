// A tiny HTTP CONNECT proxy for the end-to-end tests, run inside the device
// sandbox: connect_proxy PORT LOG. Listens on 127.0.0.1:PORT, writes each
// request line to LOG, tunnels one connection at a time, and exits after
// 4 connections or 60 s.
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// Splits "a.test:443" at the last colon and connects to the first address the resolver returns.
// The caller owns the descriptor; every failure gives -1.
int dialTarget(const std::string& hostPort) {
  std::size_t colon = hostPort.rfind(':');
  if (colon == std::string::npos) return -1;
  std::string host = hostPort.substr(0, colon), port = hostPort.substr(colon + 1);
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return -1;
  int fd = socket(found->ai_family, SOCK_STREAM, 0);
  if (fd >= 0 && connect(fd, found->ai_addr, found->ai_addrlen) != 0) {
    close(fd);
    fd = -1;
  }
  freeaddrinfo(found);
  return fd;
}

// Copies bytes both ways until a side closes or nothing moves for 15 s.
void relay(int a, int b) {
  char buf[16384];
  for (;;) {
    pollfd p[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    if (poll(p, 2, 15000) <= 0) return;
    for (int i = 0; i < 2; ++i) {
      // Hang-ups and errors go on to recv as well, whose result of 0 or less then ends the relay.
      if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = recv(p[i].fd, buf, sizeof buf, 0);
      // p[1 - i] is the other side. A short send ends the tunnel too, and MSG_NOSIGNAL turns a
      // closed peer into an error instead of a fatal SIGPIPE.
      if (n <= 0 || send(p[1 - i].fd, buf, static_cast<size_t>(n), MSG_NOSIGNAL) != n) return;
    }
  }
}

// Reads the head one byte at a time so that nothing after the blank line is consumed: those bytes
// belong to the tunnel and must be left for relay(). The caller closes client.
void serve(int client, FILE* log) {
  std::string head;
  char c;
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 8192 && recv(client, &c, 1, 0) == 1) head += c;
  std::string line = head.substr(0, head.find("\r\n"));
  std::fprintf(log, "%s\n", line.c_str());
  std::fflush(log);
  if (line.rfind("CONNECT ", 0) != 0) {
    // The length is counted by hand and must change with the text; so must the 47 below.
    send(client, "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n", 54, MSG_NOSIGNAL);
    return;
  }
  // "CONNECT " is 8 characters long. In "CONNECT a.test:443 HTTP/1.1" the next space is at 18, so
  // 10 characters are taken.
  std::string target = line.substr(8, line.find(' ', 8) - 8);
  int upstream = dialTarget(target);
  if (upstream < 0) {
    send(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n", 47, MSG_NOSIGNAL);
    return;
  }
  const char ok[] = "HTTP/1.1 200 Connection established\r\n\r\n";
  // Leaves out the terminating NUL, which the client would otherwise receive as the first
  // tunnelled byte.
  send(client, ok, sizeof ok - 1, MSG_NOSIGNAL);
  relay(client, upstream);
  close(upstream);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  FILE* log = std::fopen(argv[2], "a");
  if (!log) return 1;
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  int on = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[1])));
  if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener, 8) != 0) return 1;
  // Written only once listen has succeeded and flushed at once, so whoever watches the log knows
  // that connecting will work.
  std::fprintf(log, "listening\n");
  std::fflush(log);
  const auto end = Clock::now() + std::chrono::seconds(60);
  // Refused and failed requests count towards the 4 as well. The 200 ms poll lets the deadline be
  // checked while no client comes.
  for (int served = 0; served < 4 && Clock::now() < end;) {
    pollfd p{listener, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    int client = accept(listener, nullptr, nullptr);
    if (client < 0) continue;
    ++served;
    serve(client, log);
    close(client);
  }
  close(listener);
  std::fclose(log);
  return 0;
}
