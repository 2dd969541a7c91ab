#include "report/frame.hpp"

#include "cpuwatch/watch_cpu.hpp"
#include "inspect/core_config.hpp"
#include "inspect/core_toolchain.hpp"
#include "inspect/firewall.hpp"
#include "inspect/ports.hpp"
#include "inspect/roots.hpp"
#include "probes/encrypted.hpp"
#include "probes/where.hpp"
#include "report/output.hpp"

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

}  // namespace

std::string rule(std::string_view c) {
  std::string line;
  for (int i = 0; i < 60; ++i) line.append(c);
  return line;
}

void section(std::string_view title, void (*body)()) {
  print("\n" + std::string(title) + "\n" + rule("-") + "\n");
  body();
}

void runMode(const std::vector<std::string>& args) {
  printLine(kBanner);
  if (args.size() < 2) {
    printLine(rule("="));
    for (const Section& s : kSections) section(s.title, s.body);
    print("\n");
    printLine(kClosingLine);
  } else if (args[1] == "cpu") {
    watchCPU(args);
  } else {
    printLine("bilinmeyen mod " + quote(args[1]));
  }
}
