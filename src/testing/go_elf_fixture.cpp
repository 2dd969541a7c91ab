/*
 * Builds an ELF image in a string, with a Go build-information record in its data segment.
 * makeGoElf picks the 32-bit or 64-bit ELF structures, and build fills the data first, because the
 * offsets of the name table and the section headers follow from its padded size. The put helpers
 * grow the string as needed, so the parts can be written in any order once their offsets are
 * known.
 */
#include "testing/go_elf_fixture.hpp"

#include <elf.h>

namespace {

// Writes the low size bytes of value: 0x1234 in two bytes is 12 34 when big, else 34 12. A gap
// before at is filled with zeros.
void putAt(std::string& buf, std::size_t at, std::uint64_t value, std::size_t size, bool big) {
  if (buf.size() < at + size) buf.resize(at + size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    std::size_t shift = 8 * (big ? size - 1 - i : i);
    buf[at + i] = static_cast<char>((value >> shift) & 0xff);
  }
}

void putBytes(std::string& buf, std::size_t at, const std::string& bytes) {
  if (buf.size() < at + bytes.size()) buf.resize(at + bytes.size(), '\0');
  buf.replace(at, bytes.size(), bytes);
}

// Seven bits to a byte, lowest first, with the high bit set while more follow: 300 becomes ac 02.
std::string uvarint(std::uint64_t v) {
  std::string out;
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7f) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
  return out;
}

const std::string kMagic("\xff Go buildinf:", 14);

// versionLength changes just the length prefix; the version's bytes are still written whole, so
// prefix and content can disagree. The strings start at byte 32, after the padded header.
std::string inlineRecord(const std::string& version, const std::string& modules,
                                std::optional<std::uint64_t> versionLength, int pointerSize) {
  std::string r = kMagic;
  r.push_back(static_cast<char>(pointerSize));
  r.push_back(2);
  r.resize(32, '\0');
  return r + uvarint(versionLength.value_or(version.size())) + version + uvarint(modules.size()) + modules;
}

// Needs out and s in scope where it is used. The width comes from the field itself, so one line
// serves both the 32-bit and the 64-bit structures.
#define GO_ELF_SET(T, base, field, value) putAt(out, (base) + offsetof(T, field), (value), sizeof(T{}.field), s.bigEndian)

template <class Ehdr, class Phdr, class Shdr>
std::string build(const GoElfLayout& s) {
  const std::size_t ptr = sizeof(Phdr{}.p_vaddr);
  // Goes into the record's header byte alone; addresses and lengths in the pointer form keep the
  // width of the ELF class, ptr.
  const std::size_t pointerSize = s.pointerSize ? s.pointerSize : ptr;
  const std::uint64_t textVaddr = 0x10000, dataOffset = 0x1000, dataVaddr = 0x20000;
  // The record lies at 0x120 in the data, so at file offset 0x1120 and address 0x20120, a multiple
  // of 16.
  const std::size_t sectionStart = 0x100, recordAt = sectionStart + 0x20;
  std::string out, data;

  if (!s.leadingVersion.empty()) putBytes(data, 0, inlineRecord(s.leadingVersion, "", std::nullopt, pointerSize));
  // At 0x104 this magic is off the 16-byte grid. Its record is 48 bytes long and reaches 0x134,
  // past recordAt, so it must be written before the real record, which then overwrites its tail.
  if (s.misalignedMagic) putBytes(data, sectionStart + 4, inlineRecord("go0.misaligned", "", std::nullopt, pointerSize));
  if (s.inlineStrings) {
    putBytes(data, recordAt, inlineRecord(s.version, s.modules, s.versionLength, pointerSize));
  } else {
    // Header with two addresses, then two string headers, then the bytes.
    const std::size_t headers = sectionStart + 0x80, versionAt = sectionStart + 0xc0, modulesAt = versionAt + s.version.size();
    std::string r = kMagic;
    r.push_back(static_cast<char>(pointerSize));
    r.push_back(s.bigEndian ? 1 : 0);
    putBytes(data, recordAt, r);
    // The string headers stay where they are even when an override makes the record point
    // elsewhere. Without one, the modules' header is two pointers after the version's: 0x20190
    // against 0x20180 in a 64-bit file.
    putAt(data, recordAt + 16, s.versionAddress.value_or(dataVaddr + headers), ptr, s.bigEndian);
    putAt(data, recordAt + 16 + ptr, s.modulesAddress.value_or(dataVaddr + headers + 2 * ptr), ptr, s.bigEndian);
    putAt(data, recordAt + 32, 0, 0, false);
    putAt(data, headers, dataVaddr + versionAt, ptr, s.bigEndian);
    putAt(data, headers + ptr, s.versionLength.value_or(s.version.size()), ptr, s.bigEndian);
    putAt(data, headers + 2 * ptr, dataVaddr + modulesAt, ptr, s.bigEndian);
    putAt(data, headers + 3 * ptr, s.modules.size(), ptr, s.bigEndian);
    putBytes(data, versionAt, s.version);
    putBytes(data, modulesAt, s.modules);
  }
  data.resize((data.size() + 15) / 16 * 16, '\0');

  // The explicit 11 keeps the zero bytes inside the literal. Section headers refer to names by
  // offset: ".go.buildinfo" starts at 11 and ".data" at 11 + 13 + 1 = 25, or at 26 with the longer
  // near miss. A changed name moves these numbers.
  const std::string names = std::string("\0.shstrtab\0", 11) + (s.inSection ? ".go.buildinfo" : ".go.buildinfox") + '\0' + ".data" + '\0';
  const std::size_t namesAt = dataOffset + data.size();
  const std::size_t shoff = (namesAt + names.size() + 15) / 16 * 16;

  std::string ident(EI_NIDENT, '\0');
  ident.replace(0, SELFMAG, ELFMAG);
  ident[EI_CLASS] = static_cast<char>(s.wide ? ELFCLASS64 : ELFCLASS32);
  ident[EI_DATA] = static_cast<char>(s.bigEndian ? ELFDATA2MSB : ELFDATA2LSB);
  ident[EI_VERSION] = EV_CURRENT;
  putBytes(out, 0, ident);
  GO_ELF_SET(Ehdr, 0, e_type, ET_EXEC);
  GO_ELF_SET(Ehdr, 0, e_machine, s.wide ? EM_X86_64 : EM_ARM);
  GO_ELF_SET(Ehdr, 0, e_version, EV_CURRENT);
  // Both file headers fit below 64: the 64-bit one takes 64 bytes, the 32-bit one 52.
  GO_ELF_SET(Ehdr, 0, e_phoff, 64);
  GO_ELF_SET(Ehdr, 0, e_shoff, shoff);
  GO_ELF_SET(Ehdr, 0, e_ehsize, sizeof(Ehdr));
  GO_ELF_SET(Ehdr, 0, e_phentsize, sizeof(Phdr));
  GO_ELF_SET(Ehdr, 0, e_phnum, 2);
  GO_ELF_SET(Ehdr, 0, e_shentsize, sizeof(Shdr));
  GO_ELF_SET(Ehdr, 0, e_shnum, 4);
  GO_ELF_SET(Ehdr, 0, e_shstrndx, 1);

  // Program headers: read-only text with the headers, then the data segment.
  std::size_t ph = 64;
  GO_ELF_SET(Phdr, ph, p_type, PT_LOAD);
  GO_ELF_SET(Phdr, ph, p_flags, PF_R | PF_X);
  GO_ELF_SET(Phdr, ph, p_offset, 0);
  GO_ELF_SET(Phdr, ph, p_vaddr, textVaddr);
  GO_ELF_SET(Phdr, ph, p_filesz, 0x200);
  GO_ELF_SET(Phdr, ph, p_memsz, 0x200);
  ph += sizeof(Phdr);
  GO_ELF_SET(Phdr, ph, p_type, PT_LOAD);
  GO_ELF_SET(Phdr, ph, p_flags, PF_R | PF_W);
  GO_ELF_SET(Phdr, ph, p_offset, dataOffset);
  GO_ELF_SET(Phdr, ph, p_vaddr, dataVaddr);
  GO_ELF_SET(Phdr, ph, p_filesz, data.size());
  // Larger in memory than in the file, so the segment ends in 0x1000 bytes that the file doesn't
  // hold.
  GO_ELF_SET(Phdr, ph, p_memsz, data.size() + 0x1000);
  out.resize(0x200, '\0');

  putBytes(out, dataOffset, data);
  putBytes(out, namesAt, names);
  // Sections: null, .shstrtab, .go.buildinfo (or a near miss of that name), .data.
  std::size_t sh = shoff + sizeof(Shdr);
  // Entry 0 stays zero-filled as the null section. This is entry 1, which e_shstrndx names.
  GO_ELF_SET(Shdr, sh, sh_name, 1);
  GO_ELF_SET(Shdr, sh, sh_type, SHT_STRTAB);
  GO_ELF_SET(Shdr, sh, sh_offset, namesAt);
  GO_ELF_SET(Shdr, sh, sh_size, names.size());
  sh += sizeof(Shdr);
  GO_ELF_SET(Shdr, sh, sh_name, 11);
  GO_ELF_SET(Shdr, sh, sh_type, SHT_PROGBITS);
  GO_ELF_SET(Shdr, sh, sh_addr, dataVaddr + sectionStart);
  GO_ELF_SET(Shdr, sh, sh_offset, dataOffset + sectionStart);
  GO_ELF_SET(Shdr, sh, sh_size, data.size() - sectionStart);
  sh += sizeof(Shdr);
  GO_ELF_SET(Shdr, sh, sh_name, s.inSection ? 25 : 26);
  GO_ELF_SET(Shdr, sh, sh_type, SHT_PROGBITS);
  GO_ELF_SET(Shdr, sh, sh_addr, dataVaddr);
  GO_ELF_SET(Shdr, sh, sh_offset, dataOffset);
  GO_ELF_SET(Shdr, sh, sh_size, data.size());
  // The last header's remaining fields are never set, so without this the file would end inside
  // the section table.
  out.resize(sh + sizeof(Shdr), '\0');
  return out;
}

#undef GO_ELF_SET

}  // namespace


// Module information as the Go linker frames it.
std::string framedModules(const std::string& lines) {
  // The literals are split where a hex escape meets a letter or digit that it would swallow, as in
  // "\x02" "A". The explicit 16 keeps the zero byte in the second marker from ending the string.
  return std::string("0w\xaf\x0c\x92t\x08\x02" "A\xe1\xc1\x07\xe6\xd6\x18\xe6", 16) + lines +
         std::string("\xf9" "2C1\x86\x18 r\x00\x82" "B\x10" "A\x16\xd8\xf2", 16);
}


// The bytes of an ELF file described by layout.
std::string makeGoElf(const GoElfLayout& layout) {
  return layout.wide ? build<Elf64_Ehdr, Elf64_Phdr, Elf64_Shdr>(layout) : build<Elf32_Ehdr, Elf32_Phdr, Elf32_Shdr>(layout);
}
