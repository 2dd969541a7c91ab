// The build-information record that the Go linker writes into an executable:
// the toolchain version (e.g. go1.24.7) and the module information.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "inspect/elf_image.hpp"
#include "base/failure.hpp"

struct GoBuildInfo {
  std::string version;
  std::string modules;  // module information as stored, framing markers included
};

// Longest version or module-information text accepted; anything longer is
// taken for a damaged file rather than allocated.
inline constexpr std::uint64_t kMaxBuildInfoText = 1 << 20;

// The build information of the Go executable (ELF) at path. Fails when the
// file can't be read, is not ELF, holds no record, records an empty version
// (not a Go executable) or module information that does not parse.
Result<GoBuildInfo> readGoExecutable(const std::string& path);

// The Go toolchain version recorded in the ELF executable at path; fails as
// readGoExecutable.
Result<std::string> readGoVersion(const std::string& path);

// The record of an opened ELF file: found in the section ".go.buildinfo", else
// in the first loadable segment that is writable and not executable, at the
// first 16-aligned virtual address holding the magic. Reads only the headers
// and the record, never the whole file.
Result<GoBuildInfo> readGoBuildInfo(const FileBytes& file, const ElfImage& image);

// An unsigned LEB128 number from the front of bytes and how many bytes it took;
// fails when it is truncated or does not fit in 64 bits.
struct Uvarint {
  std::uint64_t value;
  std::size_t width;
};
Result<Uvarint> decodeUvarint(std::string_view bytes);

// The lines of module information inside its 16-byte framing markers; empty
// when the text is shorter than 33 bytes or not framed by a final line feed.
std::string_view moduleInfoBody(std::string_view modules);

// The value of the build setting key ("build\tKEY=VALUE", quotes removed)
// in the lines of module information; nothing when no line sets it. The last
// line that sets it counts.
std::optional<std::string> buildSetting(std::string_view body, std::string_view key);

// Checks the line rules of module information: each line ends in a line feed
// and starts with path, mod, dep, "=>" or build and a tab; mod and dep have 2
// or 3 tab-separated columns, "=>" has 3 and follows a mod or dep line, build
// is key=value with optional quoting. An empty text is valid.
Result<void> checkModuleInfo(std::string_view body);
