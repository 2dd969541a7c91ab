#include "inspect/core_config.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string_view>

#include "base/device.hpp"
#include "base/files.hpp"
#include "base/strings.hpp"
#include "inspect/config_mask.hpp"
#include "report/indent.hpp"
#include "report/output.hpp"

namespace {

// Shown only when reached without a symbolic link at the end and with one
// name: /tmp is writable by others, who must not point the report at a file
// of their choice.
constexpr FileRules kConfigRules{.followLink = false, .singleLink = true};

// How much of the file is read, masked and printed at a time.
constexpr std::size_t kPieceSize = 64 * 1024;

// Fills into from fd; fewer bytes only at the file's end.
Result<std::size_t> readPiece(int fd, std::string& into, std::size_t size, const std::string& path) {
  into.resize(size);
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = ::read(fd, into.data() + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return systemFailure("read " + path, errno);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  into.resize(got);
  return got;
}

}  // namespace

void showCoreConfig(const std::vector<std::string>& candidates) {
  std::string piece;
  for (const std::string& path : candidates) {
    Result<OpenedFile> file = openRegularFile(path, kConfigRules);
    if (!file) continue;
    // The size line tells how much is shown: a file that grows meanwhile is
    // not followed.
    std::uint64_t left = file->size;
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, kPieceSize));
    Result<std::size_t> got = readPiece(file->fd.get(), piece, want, path);
    if (!got) continue;
    print("  " + path + " (" + std::to_string(file->size) + " bayt)\n");
    CredentialMasker masker;
    std::string masked, shown = "    ";
    for (;;) {
      maskPiece(masker, piece, masked);
      left -= *got;
      bool end = *got < want || left == 0;
      if (end) maskEnd(masker, masked);
      appendIndented(masked, shown);
      if (end) shown += '\n';
      print(shown);
      masked.clear();
      shown.clear();
      if (end) return;
      want = static_cast<std::size_t>(std::min<std::uint64_t>(left, kPieceSize));
      got = readPiece(file->fd.get(), piece, want, path);
      if (!got) {
        maskEnd(masker, masked);
        appendIndented(masked, shown);
        print(shown + "\n    HATA " + got.error().text + "\n");
        return;
      }
    }
  }
  print("  üretilmiş çekirdek yapılandırması bulunamadı\n");
}

void coreConfig() { showCoreConfig(toStrings(device::kCoreConfigs)); }
