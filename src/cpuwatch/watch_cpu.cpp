#include "cpuwatch/watch_cpu.hpp"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <charconv>
#include <ctime>
#include <optional>

#include "base/device.hpp"
#include "base/files.hpp"
#include "base/strings.hpp"
#include "inspect/process_env.hpp"
#include "report/output.hpp"

namespace {

constexpr int kDefaultSeconds = 60;
constexpr int kMinSeconds = 3;
constexpr int kMaxSeconds = 600;
constexpr double kBusyPercent = 25;
constexpr double kFullPeak = 85;
constexpr double kHeavyPeak = 50;
constexpr int kBarWidth = 50;

// An integer with an optional sign and decimal digits only; absent otherwise
// (also when it does not fit in a long long).
std::optional<long long> signedDecimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (!isDigits(text)) return std::nullopt;
  unsigned long long magnitude = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (magnitude > 9223372036854775807ULL) return std::nullopt;
  long long value = static_cast<long long>(magnitude);
  return negative ? -value : value;
}

// Set by SIGINT and SIGTERM: the operator ended the speed test early.
volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int) { stopRequested = 1; }

// From here on SIGINT and SIGTERM end the watch instead of the program; the
// sleep they interrupt returns at once. A signal this program was started
// with ignored (a background job of a shell) stays ignored.
void catchStopSignals() {
  struct sigaction action{};
  action.sa_handler = requestStop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: the sleep is interrupted
  for (int sig : {SIGINT, SIGTERM}) {
    struct sigaction old{};
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &action, nullptr);
  }
}

// Sleeps one second, resuming after other interruptions; false when a stop
// was asked for before or during it.
bool sleepOneSecond() {
  timespec left{1, 0};
  while (!stopRequested && ::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
  return !stopRequested;
}

// Asks the system to push standard output to its device; on a terminal or a
// pipe this fails harmlessly, and the result is ignored either way.
void syncStandardOutput() { (void)::fsync(STDOUT_FILENO); }

}  // namespace

int watchDuration(const std::vector<std::string>& args) {
  if (args.size() < 3) return kDefaultSeconds;
  std::optional<long long> seconds = signedDecimal(args[2]);
  if (!seconds || *seconds < kMinSeconds || *seconds > kMaxSeconds) return kDefaultSeconds;
  return static_cast<int>(*seconds);
}

std::string bar(double percent) {
  // Clamped as a double first: converting an out-of-range double to int is undefined.
  double n = percent * 0.5 + 0.5;
  if (!(n >= 0)) n = 0;  // negative, or not a number
  if (n > kBarWidth) n = kBarWidth;
  return std::string(static_cast<std::size_t>(n), '#');
}

bool countersFell(const TickSample& previous, const TickSample& current) {
  return current.ended || current.process < previous.process || current.total < previous.total;
}

double sharePercent(const TickSample& previous, const TickSample& current, int processors) {
  double total = static_cast<double>(current.total - previous.total);
  double process = static_cast<double>(current.process - previous.process);
  if (!(total > 0)) return 0;
  return (static_cast<double>(processors) * (process / total)) * 100;
}

std::string progressLine(double percent) {
  return "\r  " + wholeNumber(percent, 3) + "%  " + padRight(bar(percent), kBarWidth);
}

std::string restartText() {
  return std::string(kBlankLine) + "çekirdek ölçüm sırasında yeniden başladı; ölçüm geçersiz.\n";
}

void tallySecond(WatchTally& tally, double percent) {
  if (percent > kBusyPercent) ++tally.busySeconds;
  if (percent > tally.peak) tally.peak = percent;
  ++tally.counted;
}

std::string watchSummary(const WatchTally& tally, int duration) {
  std::string text(kBlankLine);
  text += "en yoğun saniye: " + wholeNumber(tally.peak) + "% (bir işlemcinin yüzdesi)\n";
  text += "yük altında geçen: " + std::to_string(tally.busySeconds) + "/" + std::to_string(duration) + " saniye\n\n";
  if (tally.busySeconds == 0) {
    text +=
        "Ölçüm boyunca tünelden kayda değer bir şey geçmedi.\n"
        "Hız testi bu cihazın arkasındaki bir makineden ve tünel\n"
        "açıkken yapılmalı; yoksa ölçülecek bir şey yok.\n";
  } else if (tally.peak > kFullPeak) {
    text +=
        "İşlemci doluyor. Gördüğün hız bu cihazın hızıdır —\n"
        "ayarla değişmez, ancak daha az iş yaptırarak değişir.\n";
  } else if (tally.peak > kHeavyPeak) {
    text +=
        "İşlemci ağır yük altında ama dolmuyor. Sınır kısmen\n"
        "burada, kısmen başka yerde — bağlantı ya da sunucu.\n";
  } else {
    text +=
        "Trafik geçti ama işlemci rahat. Sınır bu cihazda değil:\n"
        "bağlantıya, sunucuya ya da tek akışın penceresine bak.\n";
  }
  return text;
}

std::string watchSecond(WatchState& state, const TickSample& current, int processors) {
  if (!current.ended && current.unread) {
    if (!state.unread) state.unread = current.unread;
    return {};
  }
  if (state.previous.unread && !current.ended) {  // nothing yet to measure from
    state.previous = current;
    return {};
  }
  if (countersFell(state.previous, current)) {
    state.restarted = true;
    return restartText();
  }
  const double percent = sharePercent(state.previous, current, processors);
  tallySecond(state.tally, percent);
  state.previous = current;
  return progressLine(percent);
}

std::string watchEnd(const WatchState& state) {
  if (state.tally.counted > 0) return watchSummary(state.tally, state.tally.counted);
  std::string text(kBlankLine);
  if (state.unread) text += "HATA " + state.unread->text + "\n";
  return text;
}

void watchCPU(const std::vector<std::string>& args) {
  catchStopSignals();
  const std::string procRoot(device::kProcRoot);
  // Only the id is needed: the core's environment is not read.
  std::optional<std::string> core = findProcess(device::kCoreProcess, procRoot);
  if (!core) {
    printLine("çekirdek çalışmıyor");
    return;
  }
  int duration = watchDuration(args);
  Result<std::string> systemStat = readFile(procRoot + "/stat");
  int processors = processorCount(systemStat ? *systemStat : std::string());
  print("çekirdek pid " + *core + ", " + std::to_string(processors) + " işlemci, " + std::to_string(duration) +
        " saniye.\n");
  printLine("Hız testini istediğin an başlat — en yoğun saniye yakalanacak.");
  print("\n");

  WatchState state;
  state.previous = cpuTicks(*core, procRoot);
  state.unread = state.previous.unread;
  for (int second = 0; second < duration; ++second) {
    if (!sleepOneSecond()) break;  // stopped early: as if the seconds counted had been the duration
    print(watchSecond(state, cpuTicks(*core, procRoot), processors));
    if (state.restarted) return;
    syncStandardOutput();
  }
  print(watchEnd(state));
}
