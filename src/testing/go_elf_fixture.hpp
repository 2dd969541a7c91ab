// Test fixtures: small ELF files built byte by byte that carry a Go
// build-information record, in each class, byte order and record form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

struct GoElfLayout {
  bool wide = true;          // ELFCLASS64, else ELFCLASS32
  bool bigEndian = false;
  bool inlineStrings = true;  // flag 2: length-prefixed strings after the header
  bool inSection = true;      // ".go.buildinfo" section; else only the data segment holds it
  std::string version = "go1.24.7";
  std::string modules;         // module information as stored (markers included)
  std::string leadingVersion;  // when set: another record at the data segment's start
  bool misalignedMagic = false;  // a magic at a misaligned address before the record
  int pointerSize = 0;           // header byte 14; 0: the class's pointer size
  std::optional<std::uint64_t> versionLength;  // a lying length for the version
  std::optional<std::uint64_t> versionAddress;  // pointer form: a lying address
  std::optional<std::uint64_t> modulesAddress;  // pointer form: another address for the modules' header
};

// Module information as the Go linker frames it.
std::string framedModules(const std::string& lines);

// The bytes of an ELF file described by layout.
std::string makeGoElf(const GoElfLayout& layout);
