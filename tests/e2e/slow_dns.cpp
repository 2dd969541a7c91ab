// A slow name server for the end-to-end tests, run inside the device
// sandbox: slow_dns ADDRESS UPSTREAM DELAY_MS LOG. Listens on ADDRESS:53
// (UDP), passes each query on to UPSTREAM:53 and sends the answer back
// DELAY_MS after the query came; writes "listening" and one line per query
// to LOG, and exits after 60 s.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// One query on its way: where it came from, and the answer once it is here.
struct Pending {
  sockaddr_in client{};
  int upstream = -1;
  Clock::time_point due;
  std::vector<char> answer;
};

sockaddr_in address(const char* ip, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, ip, &a.sin_addr);
  return a;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  FILE* log = std::fopen(argv[4], "a");
  if (!log) return 1;
  const sockaddr_in self = address(argv[1], 53), upstream = address(argv[2], 53);
  const auto delay = std::chrono::milliseconds(std::atoi(argv[3]));
  int listener = socket(AF_INET, SOCK_DGRAM, 0);
  if (bind(listener, reinterpret_cast<const sockaddr*>(&self), sizeof self) != 0) return 1;
  std::fprintf(log, "listening\n");
  std::fflush(log);
  std::vector<Pending> pending;
  const auto end = Clock::now() + std::chrono::seconds(60);
  char buf[4096];
  while (Clock::now() < end) {
    std::vector<pollfd> fds{{listener, POLLIN, 0}};
    for (const Pending& p : pending) fds.push_back({p.upstream, static_cast<short>(p.answer.empty() ? POLLIN : 0), 0});
    poll(fds.data(), fds.size(), 20);
    if (fds[0].revents & POLLIN) {
      Pending p;
      socklen_t len = sizeof p.client;
      ssize_t n = recvfrom(listener, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&p.client), &len);
      p.upstream = socket(AF_INET, SOCK_DGRAM, 0);
      if (n > 0 && connect(p.upstream, reinterpret_cast<const sockaddr*>(&upstream), sizeof upstream) == 0 &&
          send(p.upstream, buf, static_cast<size_t>(n), 0) == n) {
        p.due = Clock::now() + delay;
        std::fprintf(log, "query of %zd bytes\n", n);
        std::fflush(log);
        pending.push_back(p);
      } else {
        close(p.upstream);
      }
    }
    for (std::size_t i = 0; i < pending.size(); ++i) {
      Pending& p = pending[i];
      if ((fds[i + 1].revents & POLLIN) && p.answer.empty()) {
        ssize_t n = recv(p.upstream, buf, sizeof buf, 0);
        if (n > 0) p.answer.assign(buf, buf + n);
      }
    }
    const auto now = Clock::now();
    for (auto it = pending.begin(); it != pending.end();) {
      if (it->answer.empty() || now < it->due) {
        ++it;
        continue;
      }
      sendto(listener, it->answer.data(), it->answer.size(), 0, reinterpret_cast<const sockaddr*>(&it->client),
             sizeof it->client);
      close(it->upstream);
      it = pending.erase(it);
    }
  }
  std::fclose(log);
  return 0;
}
