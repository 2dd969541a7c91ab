#include "probes/where.hpp"

#include "probes/endpoints.hpp"
#include "report/output.hpp"

namespace {

struct ProbeRow {
  std::string_view label;
  std::string_view address;
};

// The core's own listener, two public resolvers, and a documentation address
// (192.0.2.0/24) where nothing answers unless port 53 is intercepted.
constexpr std::string_view kNowhereLabel = "var olmayan çözümleyici";
constexpr ProbeRow kRows[] = {
    {"çekirdeğin kendi portu", "127.0.0.1:15353"},
    {"Cloudflare", "1.1.1.1:53"},
    {"Google", "8.8.8.8:53"},
    {kNowhereLabel, "192.0.2.53:53"},
};

}  // namespace

std::string whereRow(std::string_view label, std::string_view address, const Result<AskReply>& outcome) {
  std::string line = "  " + padRight(label, 24) + " " + padRight(address, 18) + " ";
  if (!outcome) return line + "cevap yok (" + outcome.error() + ")\n";
  line += std::to_string(outcome->answers) + " cevap, " + std::to_string(outcome->millis) + " ms";
  if (label == kNowhereLabel) line += kInterceptionWarning;
  return line + "\n";
}

void where() {
  for (const ProbeRow& row : kRows) print(whereRow(row.label, row.address, ask(row.address, kProbeName)));
}
