// A part of the report whose memory runs out ends there with one line, and
// the report goes on: an allocation that fails is a failure like any other.
#pragma once

#include <initializer_list>
#include <new>
#include <string_view>

#include "report/output.hpp"

// The failure that stands for the rest of a part that ran out of memory.
inline constexpr std::string_view kOutOfMemory = "HATA cannot allocate memory\n";

// Runs part; when an allocation in it fails (std::bad_alloc), prints the
// pieces of failureText in place of the rest of its lines: by default the
// failure indented as a section's line. Allocates nothing itself.
template <class Part>
void withinMemory(Part&& part, std::initializer_list<std::string_view> failureText = {"  ", kOutOfMemory}) {
  try {
    part();
  } catch (const std::bad_alloc&) {
    for (std::string_view piece : failureText) print(piece);
  }
}
