// An HTTPS server for the end-to-end tests, run inside the device sandbox:
//   tls_fixture ADDRESS PORT stall LOG
//       accepts connections and never answers them: no TLS handshake ends
//   tls_fixture ADDRESS PORT answer LOG CERT KEY RESPONSE
//       completes the handshake with CERT and KEY (PEM), reads a request head,
//       writes the bytes of the file RESPONSE as they are and closes
// Writes "listening" and each request line to LOG; exits after 4
// connections or 40 s.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

void answer(int client, SSL_CTX* ctx, const std::string& response, FILE* log) {
  SSL* ssl = SSL_new(ctx);
  SSL_set_fd(ssl, client);
  if (SSL_accept(ssl) == 1) {
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
      int n = SSL_read(ssl, buf, sizeof buf);
      if (n <= 0) break;
      head.append(buf, static_cast<std::size_t>(n));
    }
    std::fprintf(log, "%s\n", head.substr(0, head.find("\r\n")).c_str());
    std::fflush(log);
    SSL_write(ssl, response.data(), static_cast<int>(response.size()));
    SSL_shutdown(ssl);
  }
  SSL_free(ssl);
  ERR_clear_error();
}

}  // namespace

int main(int argc, char** argv) {
  const bool stall = argc == 5 && std::strcmp(argv[3], "stall") == 0;
  const bool answering = argc == 8 && std::strcmp(argv[3], "answer") == 0;
  if (!stall && !answering) return 2;
  FILE* log = std::fopen(argv[4], "a");
  if (!log) return 1;
  SSL_CTX* ctx = nullptr;
  std::string response;
  if (answering) {
    ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, argv[5]) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, argv[6], SSL_FILETYPE_PEM) != 1) {
      return 1;
    }
    std::ifstream in(argv[7], std::ios::binary);
    response.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  int on = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[2])));
  if (inet_pton(AF_INET, argv[1], &addr.sin_addr) != 1 ||
      bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener, 8) != 0) {
    return 1;
  }
  std::fprintf(log, "listening\n");
  std::fflush(log);
  std::vector<int> held;
  const auto end = Clock::now() + std::chrono::seconds(40);
  for (int served = 0; served < 4 && Clock::now() < end;) {
    pollfd p{listener, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    int client = accept(listener, nullptr, nullptr);
    if (client < 0) continue;
    ++served;
    if (stall) {
      held.push_back(client);
      continue;
    }
    timeval limit{5, 0};
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    answer(client, ctx, response, log);
    close(client);
  }
  while (stall && Clock::now() < end) usleep(200000);
  for (int fd : held) close(fd);
  close(listener);
  if (ctx) SSL_CTX_free(ctx);
  std::fclose(log);
  return 0;
}
