// A part of the report whose memory runs out ends there with one line, and
// the report goes on: an allocation that fails is a failure like any other.
// Nothing else thrown in a part ends the program either.
#pragma once

#include <exception>
#include <new>
#include <string_view>

#include "report/output.hpp"

// The failure that stands for the rest of a part that ran out of memory.
inline constexpr std::string_view kOutOfMemory = "HATA cannot allocate memory\n";
// The failure that stands for the rest of a part that threw anything else
// (a fault of this program), followed by what the exception says.
inline constexpr std::string_view kInternalError = "HATA internal error";

// Runs part; when an allocation in it fails (std::bad_alloc), prints lead and
// kOutOfMemory in place of the rest of its lines; when it throws anything
// else, lead, kInternalError and the exception's own text. By default the
// failure is indented as a section's line. Allocates nothing itself.
template <class Part>
void withinMemory(Part&& part, std::string_view lead = "  ") {
  try {
    part();
  } catch (const std::bad_alloc&) {
    print(lead);
    print(kOutOfMemory);
  } catch (const std::exception& e) {
    print(lead);
    print(kInternalError);
    print(": ");
    print(e.what());
    print("\n");
  } catch (...) {
    print(lead);
    print(kInternalError);
    print("\n");
  }
}
