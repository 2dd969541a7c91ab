// lumo-diag: diagnostic report for the gateway's proxy core, or the CPU watch.
#include <openssl/ssl.h>

#include <csignal>
#include <string>
#include <vector>

#include "report/frame.hpp"

int main(int argc, char** argv) {
  // Only the full report uses OpenSSL. A static OpenSSL would otherwise read
  // whatever openssl.cnf the device has.
  if (argc < 2) OPENSSL_init_ssl(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
  // A peer or reader that goes away must not end the report.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv, argv + argc);
  runMode(args);
  return 0;
}
