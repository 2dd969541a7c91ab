/*
 * Finds the Go build record in an ELF file and decodes its two strings, the version and the module
 * information. readGoVersion goes through readGoExecutable, which opens the file, reads the ELF
 * layout and calls readGoBuildInfo; that picks an area, scans it for the magic and follows one of
 * two string layouts according to a flag byte. The module text is then checked line by line.
 * buildSetting works separately, on a body already stripped of its framing by moduleInfoBody.
 */
#include "inspect/go_buildinfo.hpp"

#include <elf.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr std::string_view kMagic("\xff Go buildinf:", 14);
constexpr std::uint64_t kAlign = 16;
constexpr std::uint64_t kHeaderSize = 32;
constexpr std::uint64_t kScanChunk = 64 * 1024;  // a multiple of kAlign
constexpr unsigned char kFlagBigEndian = 1;
constexpr unsigned char kFlagInline = 2;

// Where the record is looked for.
Result<ElfArea> recordArea(const FileBytes& file, const ElfImage& image) {
  Result<std::optional<ElfArea>> section = findSection(file, image, ".go.buildinfo");
  if (!section) return failure(section.error());
  // The named section wins even if the scan then finds no record in it; segments are tried only
  // when no such section exists.
  if (*section) return **section;
  // The mask ignores PF_R: flags 6 (read and write) give 2 and match, flags 7 (execute as well)
  // give 3 and do not.
  for (const ElfSegment& seg : image.loads)
    if ((seg.flags & (PF_W | PF_X)) == PF_W) return seg.area;
  return failure(file.path + ": no writable data segment");
}

// Offset within area of the first 16-aligned virtual address that holds the
// magic with a whole header after it. Scans in bounded chunks.
Result<std::uint64_t> findRecord(const FileBytes& file, const ElfArea& area) {
  std::uint64_t misalign = area.vaddr % kAlign;
  // Alignment counts in virtual addresses, not area offsets: an area at 0x1008 has remainder 8, so
  // the scan starts at offset 8.
  std::uint64_t pos = misalign == 0 ? 0 : kAlign - misalign;
  while (pos < area.size && area.size - pos >= kHeaderSize) {
    std::uint64_t length = std::min(kScanChunk, area.size - pos);
    Result<std::string> chunk = readBytes(file, area.offset + pos, length);
    if (!chunk) return failure(chunk.error());
    // Each chunk starts at a 16-aligned address and the magic has 14 bytes, so a match can't
    // straddle two chunks.
    for (std::uint64_t k = 0; k + kMagic.size() <= length; k += kAlign) {
      if (std::string_view(chunk->data() + k, kMagic.size()) != kMagic) continue;
      if (area.size - (pos + k) < kHeaderSize) break;
      return pos + k;
    }
    pos += length;
  }
  return failure(file.path + ": no Go build information");
}

std::uint64_t pointerAt(std::string_view bytes, std::size_t size, bool bigEndian) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < size; ++i) {
    // Takes the most significant byte first: little-endian 10 20 40 00 is read from the back and
    // gives 0x00402010.
    std::uint64_t b = static_cast<unsigned char>(bytes[bigEndian ? i : size - 1 - i]);
    value = (value << 8) | b;
  }
  return value;
}

// A length-prefixed string at area offset *pos, not reaching past the area.
Result<std::string> inlineString(const FileBytes& file, const ElfArea& area, std::uint64_t& pos) {
  if (pos > area.size) return failure(file.path + ": build information truncated");
  // Ten bytes are enough for any 64-bit length. Near the end of the area fewer are read, and
  // decodeUvarint reports a number cut off there.
  Result<std::string> head = readBytes(file, area.offset + pos, std::min<std::uint64_t>(10, area.size - pos));
  if (!head) return failure(head.error());
  Result<Uvarint> length = decodeUvarint(*head);
  if (!length) return failure(file.path + ": " + length.error().text);
  pos += length->width;
  // pos has grown by no more than the bytes just read, so area.size - pos can't wrap.
  if (length->value > kMaxBuildInfoText || length->value > area.size - pos)
    return failure(file.path + ": build information string too long");
  Result<std::string> text = readBytes(file, area.offset + pos, length->value);
  if (!text) return failure(text.error());
  pos += length->value;
  return text;
}

// The string whose header (data address, length) is at virtual address addr;
// empty, as Go's reader has it, when the header or the string does not lie
// whole in the file's bytes (an empty version: not a Go executable).
Result<std::string> pointedString(const FileBytes& file, const ElfImage& image, std::uint64_t addr,
                                  std::size_t ptrSize, bool bigEndian) {
  Result<std::string> bytes = readAddress(file, image, addr, 2 * ptrSize);
  if (!bytes) return failure(bytes.error());
  if (bytes->size() < 2 * ptrSize) return std::string();
  std::uint64_t data = pointerAt(*bytes, ptrSize, bigEndian);
  std::uint64_t length = pointerAt(std::string_view(*bytes).substr(ptrSize), ptrSize, bigEndian);
  // A zero length returns before the data address is used, so that address need not lie in a
  // segment.
  if (length == 0) return std::string();
  if (length > kMaxBuildInfoText) return failure(file.path + ": build information string too long");
  Result<std::string> text = readAddress(file, image, data, length);
  if (text && text->size() < length) return std::string();
  return text;
}

bool isModuleLine(std::string_view key) { return key == "mod" || key == "dep"; }

std::size_t columns(std::string_view text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\t')) + 1; }

// Length of the Go-quoted string ("..." with backslash escapes, or `...`) at
// the front of text; 0 when there is none.
std::size_t quotedPrefix(std::string_view text) {
  if (text.empty()) return 0;
  if (text[0] == '`') {
    std::size_t end = text.find('`', 1);
    return end == std::string_view::npos ? 0 : end + 1;
  }
  if (text[0] != '"') return 0;
  for (std::size_t i = 1; i < text.size(); ++i) {
    // Steps over the escaped character: in "a\"b" the quote at index 3 does not end the string,
    // the one at index 5 does, and the result is 6.
    if (text[i] == '\\') ++i;
    else if (text[i] == '"') return i + 1;
  }
  return 0;
}

// A build setting's value without its quotes: of a Go string literal ("..."
// or `...`) what is between them, a backslash taking the character after it
// as it stands; any other text as it stands.
std::string unquoted(std::string_view value) {
  // Quotes are removed only when one literal spans the whole text; "a"b is returned as it is.
  if (value.size() < 2 || quotedPrefix(value) != value.size()) return std::string(value);
  std::string out;
  for (std::size_t i = 1; i + 1 < value.size(); ++i) {
    if (value[0] == '"' && value[i] == '\\' && i + 2 < value.size()) ++i;
    out += value[i];
  }
  return out;
}

bool validBuildSetting(std::string_view kv) {
  if (kv.empty() || kv[0] == '=') return false;
  if (kv[0] == '"' || kv[0] == '`') {
    std::size_t n = quotedPrefix(kv);
    if (n == 0) return false;
    kv.remove_prefix(n);
  } else {
    // Without an equals sign find returns npos; min turns that into removing everything, and the
    // next check rejects the empty rest.
    kv.remove_prefix(std::min(kv.find('='), kv.size()));
  }
  if (kv.empty() || kv[0] != '=') return false;
  kv.remove_prefix(1);
  // A value that opens with a quote must be one literal to its end: "a b" passes, "a"b fails.
  if (!kv.empty() && (kv[0] == '"' || kv[0] == '`')) return quotedPrefix(kv) == kv.size();
  return true;
}

}  // namespace

Result<Uvarint> decodeUvarint(std::string_view bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < bytes.size() && i < 10; ++i) {
    std::uint64_t b = static_cast<unsigned char>(bytes[i]);
    // Nine bytes supply 63 bits, so the tenth can add only the top one.
    if (i == 9 && b > 1) return failure("length does not fit in 64 bits");
    value |= (b & 0x7f) << (7 * i);
    // A byte below 0x80 is the last one: ac 02 gives 0x2c + (2 << 7) = 300 with width 2.
    if (b < 0x80) return Uvarint{value, i + 1};
  }
  return failure(bytes.size() < 10 ? "truncated length" : "length does not fit in 64 bits");
}

std::string_view moduleInfoBody(std::string_view modules) {
  // 33 is two 16-byte markers plus at least the line feed, which must sit just before the closing
  // marker, at size - 17.
  if (modules.size() < 33 || modules[modules.size() - 17] != '\n') return {};
  return modules.substr(16, modules.size() - 32);
}

Result<void> checkModuleInfo(std::string_view body) {
  bool afterModule = false;
  for (int lineNo = 1; !body.empty(); ++lineNo) {
    std::size_t nl = body.find('\n');
    std::string where = "module information line " + std::to_string(lineNo);
    if (nl == std::string_view::npos) return failure(where + ": no line feed at its end");
    std::string_view line = body.substr(0, nl);
    body.remove_prefix(nl + 1);
    std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return failure(where + ": no keyword");
    std::string_view key = line.substr(0, tab), rest = line.substr(tab + 1);
    if (isModuleLine(key)) {
      if (columns(rest) != 2 && columns(rest) != 3) return failure(where + ": a module needs 2 or 3 columns");
    } else if (key == "=>") {
      if (!afterModule) return failure(where + ": replacement without a module before it");
      if (columns(rest) != 3) return failure(where + ": a replacement needs 3 columns");
    } else if (key == "build") {
      if (!validBuildSetting(rest)) return failure(where + ": bad build setting");
    } else if (key != "path") {
      return failure(where + ": unknown keyword");
    }
    // Only the line directly before counts, so a second "=>" in a row is rejected.
    afterModule = isModuleLine(key);
  }
  return {};
}

Result<GoBuildInfo> readGoBuildInfo(const FileBytes& file, const ElfImage& image) {
  Result<ElfArea> area = recordArea(file, image);
  if (!area) return failure(area.error());
  Result<std::uint64_t> at = findRecord(file, *area);
  if (!at) return failure(at.error());
  Result<std::string> header = readBytes(file, area->offset + *at, kHeaderSize);
  if (!header) return failure(header.error());
  // The 32-byte header holds 14 bytes of magic, the pointer size, the flags and 16 bytes for two
  // addresses, which only the pointer layout below uses.
  std::size_t ptrSize = static_cast<unsigned char>((*header)[14]);
  unsigned char flags = static_cast<unsigned char>((*header)[15]);

  GoBuildInfo info;
  if (flags & kFlagInline) {
    std::uint64_t pos = *at + kHeaderSize;
    // inlineString moves pos past the string it reads, so the version must be read before the
    // modules.
    Result<std::string> version = inlineString(file, *area, pos);
    if (!version) return failure(version.error());
    Result<std::string> modules = inlineString(file, *area, pos);
    if (!modules) return failure(modules.error());
    info = {std::move(*version), std::move(*modules)};
  } else {
    if (ptrSize != 4 && ptrSize != 8) return failure(file.path + ": bad pointer size in build information");
    bool bigEndian = flags & kFlagBigEndian;
    std::string_view addrs = std::string_view(*header).substr(16);
    Result<std::string> version = pointedString(file, image, pointerAt(addrs, ptrSize, bigEndian), ptrSize, bigEndian);
    if (!version) return failure(version.error());
    Result<std::string> modules =
        pointedString(file, image, pointerAt(addrs.substr(ptrSize), ptrSize, bigEndian), ptrSize, bigEndian);
    if (!modules) return failure(modules.error());
    info = {std::move(*version), std::move(*modules)};
  }
  return info;
}

Result<GoBuildInfo> readGoExecutable(const std::string& path) {
  Result<FileBytes> file = openFileBytes(path);
  if (!file) return failure(file.error());
  Result<ElfImage> image = readElfImage(*file);
  if (!image) return failure(image.error());
  Result<GoBuildInfo> info = readGoBuildInfo(*file, *image);
  if (!info) return failure(info.error());
  // pointedString yields an empty version when its address or text does not resolve within the
  // file; this check turns that into a failure.
  if (info->version.empty()) return failure(path + ": not a Go executable");
  Result<void> modules = checkModuleInfo(moduleInfoBody(info->modules));
  if (!modules) return failure(path + ": " + modules.error().text);
  return info;
}

Result<std::string> readGoVersion(const std::string& path) {
  Result<GoBuildInfo> info = readGoExecutable(path);
  if (!info) return failure(info.error());
  return std::move(info->version);
}

std::optional<std::string> buildSetting(std::string_view body, std::string_view key) {
  std::optional<std::string> found;
  while (!body.empty()) {
    const std::size_t nl = body.find('\n');
    std::string_view line = body.substr(0, nl);
    body.remove_prefix(nl == std::string_view::npos ? body.size() : nl + 1);
    if (!line.starts_with("build\t")) continue;
    line.remove_prefix(6);
    std::string_view name;
    if (std::size_t quoted = quotedPrefix(line); quoted > 0) {
      // Drops the two quotes; escapes inside a quoted name stay as written, while unquoted
      // resolves them in the value.
      name = line.substr(1, quoted - 2);
      line.remove_prefix(quoted);
    } else {
      name = line.substr(0, line.find('='));
      line.remove_prefix(name.size());
    }
    if (name != key || !line.starts_with('=')) continue;
    found = unquoted(line.substr(1));
  }
  return found;
}
