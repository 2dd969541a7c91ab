/*
 * Prints a section's heading piece by piece, without joining strings, then runs its body under
 * withinMemory.
 */
#include "report/frame.hpp"

#include "report/output.hpp"
#include "report/within_memory.hpp"

void section(std::string_view title, void (*body)()) {
  for (std::string_view piece : {std::string_view("\n"), title, std::string_view("\n"), kSectionRule,
                                 std::string_view("\n")}) {
    print(piece);
  }
  withinMemory(body);
}
