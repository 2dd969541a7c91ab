// lumo-fault-probes: one DoH and one DoT probe, as the report runs them (the
// DoH row by address, the DoT lines), against the servers named, trusting
// only the bundle's certificates, each handshake the newest Go client's (as
// with no core on the device); then the report's closing line. The
// end-to-end scenario alloc_failures runs it with one allocation failing.
//   lumo-fault-probes BUNDLE DOH_URL DOT_ADDRESS DOT_PORT SERVER_NAME
#include <csignal>
#include <cstdio>
#include <string>

#include "inspect/cert_file.hpp"
#include "probes/doh_probe.hpp"
#include "probes/encrypted.hpp"
#include "probes/go_profile.hpp"
#include "probes/tls_start.hpp"
#include "report/frame.hpp"
#include "report/output.hpp"
#include "report/within_memory.hpp"

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: lumo-fault-probes BUNDLE DOH_URL DOT_ADDRESS DOT_PORT SERVER_NAME\n");
    return 2;
  }
  std::signal(SIGPIPE, SIG_IGN);
  (void)startTls();
  withinMemory([&] {
    Result<const CertFile*> bundle = certFile(argv[1]);
    if (!bundle || !(*bundle)->parsed) {
      printLine("  HATA no bundle: " + (bundle ? std::string("no certificate") : bundle.error().text));
      return;
    }
    const CertPool* pool = &(*bundle)->pool;
    const GoProfile profile = goProfile("", "");
    dohProbe("adresle (bootstrap yok)", argv[2], pool, profile);
    dotProbe({argv[3], argv[4], argv[5]}, pool, profile);
  });
  print(kClosingLine);
  print("\n");
  return 0;
}
