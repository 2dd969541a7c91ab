// The parts of an ELF file's layout that locate data by virtual address: its
// class and byte order, its loadable segments and its sections by name. Read
// through FileBytes, so every table and name is bounds-checked.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/file_bytes.hpp"
#include "base/failure.hpp"

// A piece of the file that is mapped at a virtual address.
struct ElfArea {
  std::uint64_t offset = 0;  // in the file
  std::uint64_t size = 0;    // bytes present in the file
  std::uint64_t vaddr = 0;
};

struct ElfSegment {
  ElfArea area;  // the segment's file part (p_filesz bytes)
  std::uint32_t flags = 0;  // PF_R, PF_W, PF_X
};

struct ElfImage {
  bool wide = false;       // ELFCLASS64
  bool bigEndian = false;  // ELFDATA2MSB
  std::vector<ElfSegment> loads;  // PT_LOAD program headers, in file order
  std::uint64_t sectionTable = 0;
  std::uint64_t sectionEntrySize = 0;
  std::uint64_t sectionCount = 0;
  std::optional<ElfArea> sectionNames;  // the section-name string table
};

// The layout of the ELF file; fails for a file that is not ELF or whose
// header tables do not fit in it.
Result<ElfImage> readElfImage(const FileBytes& file);

// The file part of the first section called name, or nothing when there is
// none; fails for a section without file content or outside the file.
Result<std::optional<ElfArea>> findSection(const FileBytes& file, const ElfImage& image, std::string_view name);

// The length bytes at virtual address vaddr, from the file part of the
// loadable segment that holds vaddr: fewer when they run past that part, none
// when no segment's file part holds vaddr. Only the file's own bytes count,
// not the zero-filled memory past them, as Go's build-information reader
// takes them. Fails only when the file can't be read.
Result<std::string> readAddress(const FileBytes& file, const ElfImage& image, std::uint64_t vaddr,
                                std::uint64_t length);
