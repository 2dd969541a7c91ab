// lumo-diag: the full diagnostic report of the gateway's proxy core, or the
// CPU watch. Chooses the mode and holds the report's table of sections.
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
#include "probes/tls_start.hpp"
#include "probes/where.hpp"
#include "report/frame.hpp"
#include "report/output.hpp"
#include "report/quote.hpp"
#include "report/within_memory.hpp"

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

// The frame allocates nothing: a lack of memory costs only the rest of the
// section it struck.
void fullReport() {
  // Only the full report uses TLS, and starts it first: see startTls. A
  // start that failed is given again by every use of TLS, which then says why.
  (void)startTls();
  print(kBannerRule);
  print("\n");
  for (const Section& s : kSections) section(s.title, s.body);
  print("\n");
  print(kClosingLine);
  print("\n");
}

}  // namespace

int main(int argc, char** argv) {
  fillStandardDescriptors();
  // Neither a peer that goes away nor a file-size limit kills the program:
  // the write fails instead (EPIPE, EFBIG), and print decides.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  print(kBanner);
  print("\n");
  if (argc < 2) {
    fullReport();
  } else if (std::string_view(argv[1]) == "cpu") {
    // Out of memory, the progress line is blanked (as for the summary) and
    // the failure takes its place.
    withinMemory([&] { watchCPU(std::vector<std::string>(argv, argv + argc)); }, kBlankLine);
  } else {
    withinMemory([&] { printLine("bilinmeyen mod " + quote(argv[1])); }, "");
  }
  return 0;
}
