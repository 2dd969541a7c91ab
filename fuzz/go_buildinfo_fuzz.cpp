// Build-information reader on hostile files: never a crash, an out-of-bounds
// read or an oversized text. The first byte chooses between the input as the
// whole file and byte patches (2-byte offset, value) applied to a valid
// fixture of one class, byte order and record form, which reaches far deeper.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "inspect/go_buildinfo.hpp"
#include "testing/go_elf_fixture.hpp"

namespace {

std::string fileFrom(const uint8_t* data, size_t size) {
  if (size == 0 || (data[0] & 0x80) == 0) return std::string(reinterpret_cast<const char*>(data), size);
  uint8_t choice = data[0];
  GoElfLayout layout;
  layout.wide = choice & 1;
  layout.bigEndian = choice & 2;
  layout.inlineStrings = choice & 4;
  layout.inSection = choice & 8;
  layout.modules = framedModules("path\tp\nmod\tm\tv1\t\ndep\td\tv2\th1:x=\n=>\t../d\t\t\nbuild\t-compiler=gc\n");
  std::string file = makeGoElf(layout);
  for (size_t i = 1; i + 3 <= size; i += 3) file[((data[i] << 8) | data[i + 1]) % file.size()] = static_cast<char>(data[i + 2]);
  if (choice & 0x40) file.resize(file.size() - (data[size - 1] % file.size()));
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes = fileFrom(data, size);
  int fd = ::memfd_create("elf", MFD_CLOEXEC);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) __builtin_trap();
  FileBytes file{UniqueFd(fd), bytes.size(), "fuzz"};
  if (Result<ElfImage> image = readElfImage(file)) {
    if (Result<GoBuildInfo> info = readGoBuildInfo(file, *image)) {
      if (info->version.size() > kMaxBuildInfoText || info->modules.size() > kMaxBuildInfoText) __builtin_trap();
      // Each string comes from the file's own bytes.
      for (const std::string* text : {&info->version, &info->modules})
        if (text->size() > bytes.size()) __builtin_trap();
      (void)checkModuleInfo(moduleInfoBody(info->modules));
    }
  }
  return 0;
}
