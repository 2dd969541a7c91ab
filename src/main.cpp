// lumo-diag: the full diagnostic report of the gateway's proxy core, or the
// CPU watch. Chooses the mode and holds the report's table of sections.
#include <openssl/ssl.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <string_view>
#include <vector>

#include "cpuwatch/watch_cpu.hpp"
#include "inspect/core_config.hpp"
#include "inspect/core_toolchain.hpp"
#include "inspect/firewall.hpp"
#include "inspect/ports.hpp"
#include "inspect/roots.hpp"
#include "probes/encrypted.hpp"
#include "probes/where.hpp"
#include "report/frame.hpp"
#include "report/output.hpp"
#include "report/quote.hpp"

namespace {

struct Section {
  std::string_view title;
  void (*body)();
};

constexpr Section kSections[] = {
    {"1. ÇEKİRDEĞİN DERLENDİĞİ GO SÜRÜMÜ", coreToolchain},
    {"2. KÖK SERTİFİKALAR", roots},
    {"3. ŞİFRELİ ÇÖZÜMLEYİCİ", encrypted},
    {"4. ÇEKİRDEĞİN YAPILANDIRMASI", coreConfig},
    {"5. DİNLENEN PORTLAR", ports},
    {"6. GÜVENLİK DUVARI", firewall},
    {"7. SORGU NEREYE GİDİYOR", where},
};

// Opens the null device on each of standard input, output and error that is
// closed, so that no file or pipe the report opens later takes their numbers.
void fillStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int null = ::open("/dev/null", O_RDWR);  // the lowest free number: fd itself
    if (null >= 0 && null != fd) ::close(null);
  }
}

void fullReport() {
  // Only the full report uses TLS. A static OpenSSL would otherwise read
  // whatever openssl.cnf the device has; its clean-up at exit would only
  // cost time.
  OPENSSL_init_ssl(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_ATEXIT, nullptr);
  printLine(rule("="));
  for (const Section& s : kSections) section(s.title, s.body);
  print("\n");
  printLine(kClosingLine);
}

}  // namespace

int main(int argc, char** argv) {
  fillStandardDescriptors();
  // Neither a peer that goes away nor a file-size limit kills the program:
  // the write fails instead (EPIPE, EFBIG), and print decides.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  const std::vector<std::string> args(argv, argv + argc);
  printLine(kBanner);
  if (args.size() < 2) {
    fullReport();
  } else if (args[1] == "cpu") {
    watchCPU(args);
  } else {
    printLine("bilinmeyen mod " + quote(args[1]));
  }
  return 0;
}
