/*
 * Asks each resolver in kRows in turn and prints a line with its answer count and time, or the
 * reason it failed.
 */
#include "probes/where.hpp"

#include "base/device.hpp"
#include "report/output.hpp"

namespace {

struct ProbeRow {
  std::string_view label;
  std::string_view address;
};

// The core's own listener, two public resolvers, and the address where nothing
// answers unless port 53 is intercepted.
constexpr std::string_view kNowhereLabel = "var olmayan çözümleyici";
constexpr ProbeRow kRows[] = {
    {"çekirdeğin kendi portu", device::kCoreDns},
    {"Cloudflare", device::kCloudflareDns},
    {"Google", device::kGoogleDns},
    {kNowhereLabel, device::kNowhereDns},
};

}  // namespace

std::string whereRow(std::string_view label, std::string_view address, const Result<AskReply>& outcome) {
  std::string line = "  " + padRight(label, 24) + " " + padRight(address, 18) + " ";
  if (!outcome) return line + "cevap yok (" + outcome.error().text + ")\n";
  line += std::to_string(outcome->answers) + " cevap, " + std::to_string(outcome->millis) + " ms";
  // The row is known by its label, not its address. A reply with 0 answers gets the warning too,
  // since any reply shows that something answered; failures have returned above.
  if (label == kNowhereLabel) line += kInterceptionWarning;
  return line + "\n";
}

void where() {
  for (const ProbeRow& row : kRows) print(whereRow(row.label, row.address, ask(row.address, device::kProbeName)));
}
