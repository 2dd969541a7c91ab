// %q quoting: the result is valid UTF-8 in double quotes, has no control
// characters, and leaves plain printable text unchanged.
#include <cstddef>
#include <cstdint>
#include <string>

#include "report/output.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string in(reinterpret_cast<const char*>(data), size);
  std::string q = quote(in);
  if (q.size() < 2 || q.front() != '"' || q.back() != '"') __builtin_trap();
  std::string_view rest = q;
  bool allPrintable = true;
  while (!rest.empty()) {
    Rune r = decodeRune(rest);
    if (!r.valid) __builtin_trap();                      // output is valid UTF-8
    if (r.value < 0x20 || r.value == 0x7F) __builtin_trap();  // no raw controls
    rest.remove_prefix(r.width);
  }
  std::string_view s = in;
  while (!s.empty()) {
    Rune r = decodeRune(s);
    if (!r.valid || !isPrintable(r.value) || r.value == '"' || r.value == '\\') allPrintable = false;
    s.remove_prefix(r.width);
  }
  if (allPrintable && q != "\"" + in + "\"") __builtin_trap();
  if (runeCount(padRight(in, 24)) < 24) __builtin_trap();
  return 0;
}
