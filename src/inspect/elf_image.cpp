/*
 * Turns the tables of an ELF file into an ElfImage and answers lookups against it. readElfImage
 * must run first: it settles class and byte order, collects the loadable segments, then locates
 * the section table and its name table. findSection and readAddress need that image together with
 * the same file, because the image holds offsets and sizes, not contents. The templates decode
 * 32-bit and 64-bit records into common structs, so the code after them handles both classes
 * alike.
 */
#include "inspect/elf_image.hpp"

#include <elf.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// A value as stored in the file, turned into the host's byte order.
template <class T>
T fromFile(T value, bool swap) {
  return swap ? std::byteswap(value) : value;
}

template <class T>
T decode(const std::string& bytes) {
  // The copy avoids reading through a misaligned pointer. bytes must hold at least sizeof(T)
  // bytes; the callers request exactly that many, and readBytes returns all of them or fails.
  T value;
  std::memcpy(&value, bytes.data(), sizeof value);
  return value;
}

struct Header {
  std::uint64_t phoff, shoff;
  std::uint64_t phentsize, phnum, shentsize, shnum, shstrndx;
};

template <class Ehdr>
Header headerOf(const std::string& bytes, bool swap) {
  Ehdr h = decode<Ehdr>(bytes);
  return {fromFile(h.e_phoff, swap),     fromFile(h.e_shoff, swap),     fromFile(h.e_phentsize, swap),
          fromFile(h.e_phnum, swap),     fromFile(h.e_shentsize, swap), fromFile(h.e_shnum, swap),
          fromFile(h.e_shstrndx, swap)};
}

struct ProgramHeader {
  std::uint32_t type, flags;
  std::uint64_t offset, vaddr, filesz;
};

template <class Phdr>
ProgramHeader programHeaderOf(const std::string& bytes, bool swap) {
  // ELF32 and ELF64 place p_flags at different positions, so the fields are picked by name and not
  // by a shared layout.
  Phdr p = decode<Phdr>(bytes);
  return {fromFile(p.p_type, swap), fromFile(p.p_flags, swap), fromFile(p.p_offset, swap),
          fromFile(p.p_vaddr, swap), fromFile(p.p_filesz, swap)};
}

struct SectionHeader {
  std::uint32_t name, type;
  std::uint64_t addr, offset, size, link;
};

template <class Shdr>
SectionHeader sectionHeaderOf(const std::string& bytes, bool swap) {
  Shdr s = decode<Shdr>(bytes);
  return {fromFile(s.sh_name, swap),   fromFile(s.sh_type, swap), fromFile(s.sh_addr, swap),
          fromFile(s.sh_offset, swap), fromFile(s.sh_size, swap), fromFile(s.sh_link, swap)};
}

// Entry index of a table of count entries of entrySize bytes at offset.
Result<std::string> tableEntry(const FileBytes& file, std::uint64_t offset, std::uint64_t entrySize,
                               std::uint64_t index, std::uint64_t needed) {
  // entrySize <= 65535 and index <= 2^32: the product can't overflow.
  std::uint64_t at = index * entrySize;
  if (offset > UINT64_MAX - at) return failure(file.path + ": ELF table beyond the end of the file");
  // entrySize is the stride and needed the part to decode: with 64-byte entries at offset 1000,
  // index 3 reads from 1192. readBytes checks the range against the file size.
  return readBytes(file, offset + at, needed);
}

Result<SectionHeader> sectionHeader(const FileBytes& file, const ElfImage& image, std::uint64_t index) {
  std::uint64_t size = image.wide ? sizeof(Elf64_Shdr) : sizeof(Elf32_Shdr);
  Result<std::string> bytes = tableEntry(file, image.sectionTable, image.sectionEntrySize, index, size);
  if (!bytes) return failure(bytes.error());
  bool swap = image.bigEndian != (std::endian::native == std::endian::big);
  return image.wide ? sectionHeaderOf<Elf64_Shdr>(*bytes, swap) : sectionHeaderOf<Elf32_Shdr>(*bytes, swap);
}

bool fitsInFile(const FileBytes& file, std::uint64_t offset, std::uint64_t size) {
  // Comparing size with the room left after offset avoids the sum offset + size, which could wrap.
  return offset <= file.size && size <= file.size - offset;
}

}  // namespace

Result<ElfImage> readElfImage(const FileBytes& file) {
  Result<std::string> ident = readBytes(file, 0, EI_NIDENT);
  if (!ident || std::memcmp(ident->data(), ELFMAG, SELFMAG) != 0) return failure(file.path + ": not an ELF file");
  ElfImage image;
  unsigned char cls = static_cast<unsigned char>((*ident)[EI_CLASS]);
  unsigned char data = static_cast<unsigned char>((*ident)[EI_DATA]);
  if ((cls != ELFCLASS32 && cls != ELFCLASS64) || (data != ELFDATA2LSB && data != ELFDATA2MSB))
    return failure(file.path + ": unknown ELF class or byte order");
  image.wide = cls == ELFCLASS64;
  image.bigEndian = data == ELFDATA2MSB;
  bool swap = image.bigEndian != (std::endian::native == std::endian::big);

  Result<std::string> bytes = readBytes(file, 0, image.wide ? sizeof(Elf64_Ehdr) : sizeof(Elf32_Ehdr));
  if (!bytes) return failure(file.path + ": truncated ELF header");
  Header h = image.wide ? headerOf<Elf64_Ehdr>(*bytes, swap) : headerOf<Elf32_Ehdr>(*bytes, swap);

  std::uint64_t phdrSize = image.wide ? sizeof(Elf64_Phdr) : sizeof(Elf32_Phdr);
  // Larger entries than the known struct are accepted, since h.phentsize serves as the stride;
  // with smaller ones each decode would run into the next entry.
  if (h.phnum > 0 && h.phentsize < phdrSize) return failure(file.path + ": bad program header size");
  for (std::uint64_t i = 0; i < h.phnum; ++i) {
    Result<std::string> entry = tableEntry(file, h.phoff, h.phentsize, i, phdrSize);
    if (!entry) return failure(entry.error());
    ProgramHeader p = image.wide ? programHeaderOf<Elf64_Phdr>(*entry, swap) : programHeaderOf<Elf32_Phdr>(*entry, swap);
    // Other segment types are skipped before the range check, so only a loadable one can fail the
    // file by lying outside it.
    if (p.type != PT_LOAD) continue;
    if (!fitsInFile(file, p.offset, p.filesz)) return failure(file.path + ": loadable segment beyond the end of the file");
    image.loads.push_back({{p.offset, p.filesz, p.vaddr}, p.flags});
  }

  // Without a section table sectionNames stays unset: findSection then reports nothing, while
  // readAddress still works from the segments.
  if (h.shoff == 0) return image;
  std::uint64_t shdrSize = image.wide ? sizeof(Elf64_Shdr) : sizeof(Elf32_Shdr);
  if (h.shentsize < shdrSize) return failure(file.path + ": bad section header size");
  image.sectionTable = h.shoff;
  image.sectionEntrySize = h.shentsize;
  image.sectionCount = h.shnum;
  std::uint64_t namesIndex = h.shstrndx;
  if (h.shnum == 0 || h.shstrndx == SHN_XINDEX) {
    // Extended numbering: the real values are kept in section 0.
    image.sectionCount = 1;
    Result<SectionHeader> first = sectionHeader(file, image, 0);
    if (!first) return failure(first.error());
    // A zero e_shnum puts the count in section 0's size field, and SHN_XINDEX puts the name-table
    // index in its link field; either can occur without the other.
    image.sectionCount = h.shnum == 0 ? first->size : h.shnum;
    if (h.shstrndx == SHN_XINDEX) namesIndex = first->link;
  }
  // Dividing the room left avoids an overflowing product, and min keeps the subtraction from
  // wrapping when h.shoff lies past the end. With 10000 bytes, a table at 9000 and 64-byte
  // entries, 1000 / 64 allows 15 sections, so 16 are refused.
  if (image.sectionCount > (file.size - std::min(file.size, h.shoff)) / h.shentsize)
    return failure(file.path + ": section table beyond the end of the file");
  if (namesIndex != SHN_UNDEF && namesIndex < image.sectionCount) {
    Result<SectionHeader> names = sectionHeader(file, image, namesIndex);
    if (!names) return failure(names.error());
    // An unusable name table is not an error here; sections just can't be found by name
    // afterwards.
    if (names->type != SHT_NOBITS && fitsInFile(file, names->offset, names->size))
      image.sectionNames = ElfArea{names->offset, names->size, names->addr};
  }
  return image;
}

Result<std::optional<ElfArea>> findSection(const FileBytes& file, const ElfImage& image, std::string_view name) {
  if (!image.sectionNames) return std::optional<ElfArea>();
  const ElfArea& names = *image.sectionNames;
  for (std::uint64_t i = 0; i < image.sectionCount; ++i) {
    Result<SectionHeader> s = sectionHeader(file, image, i);
    if (!s) return failure(s.error());
    // The name plus its terminating NUL must lie inside the name table.
    if (s->name >= names.size || name.size() + 1 > names.size - s->name) continue;
    Result<std::string> text = readBytes(file, names.offset + s->name, name.size() + 1);
    if (!text) return failure(text.error());
    // Comparing the NUL as well keeps a longer name that merely begins with name from matching.
    if (std::string_view(*text) != std::string(name) + '\0') continue;
    if (s->type == SHT_NOBITS || !fitsInFile(file, s->offset, s->size))
      return failure(file.path + ": section " + std::string(name) + " has no content in the file");
    return std::optional<ElfArea>(ElfArea{s->offset, s->size, s->addr});
  }
  return std::optional<ElfArea>();
}

Result<std::string> readAddress(const FileBytes& file, const ElfImage& image, std::uint64_t vaddr,
                                std::uint64_t length) {
  for (const ElfSegment& seg : image.loads) {
    const ElfArea& a = seg.area;
    if (vaddr < a.vaddr || vaddr - a.vaddr >= a.size) continue;
    const std::uint64_t skip = vaddr - a.vaddr;
    // Clips the read to the segment: with offset 0x200, vaddr 0x400000 and size 0x1000, asking for
    // 32 bytes at 0x400ff0 gives skip 0xff0 and returns 16 bytes from file offset 0x11f0.
    return readBytes(file, a.offset + skip, std::min(length, a.size - skip));
  }
  return std::string();
}
