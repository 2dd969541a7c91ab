// HTTP status-line parsing and the standard reason phrases. Properties: a
// line is taken exactly when, without its trailing line ends, it is "HTTP/",
// a version, spaces, three digits and then its end or a space (checked by an
// independent reading); the text starts with those three digits; HTTP/1.x
// keeps the rest of the line as sent when it is printable ASCII, and the text
// is always valid UTF-8 without control characters; later versions give the
// digits, a space and the standard phrase; reading "HTTP/1.1 " + text gives
// the same again; a known phrase belongs to a code from 100 to 599 and is
// printable ASCII.
#include <cstddef>
#include <cstdint>
#include <string>

#include "probes/http_status.hpp"
#include "report/utf8.hpp"

namespace {

struct Expected {
  bool taken = false;
  int code = 0;
  bool http1 = false;
  std::string rest;  // from the digits to the end of the line
};

Expected reference(std::string line) {
  Expected e;
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  if (line.compare(0, 5, "HTTP/") != 0) return e;
  std::size_t space = line.find(' ');
  if (space == std::string::npos) return e;
  std::size_t digits = line.find_first_not_of(' ', space);
  if (digits == std::string::npos || line.size() - digits < 3) return e;
  for (std::size_t i = digits; i < digits + 3; ++i)
    if (line[i] < '0' || line[i] > '9') return e;
  if (line.size() > digits + 3 && line[digits + 3] != ' ') return e;
  std::string version = line.substr(5, space - 5);
  e.taken = true;
  e.code = std::stoi(line.substr(digits, 3));
  e.http1 = version == "1" || version.compare(0, 2, "1.") == 0;
  e.rest = line.substr(digits);
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string line(reinterpret_cast<const char*>(data), size);
  std::optional<StatusLine> got = parseStatusLine(line);
  Expected want = reference(line);
  if (got.has_value() != want.taken) __builtin_trap();
  if (got) {
    if (got->code != want.code || got->code < 0 || got->code > 999) __builtin_trap();
    if (got->text.size() < 3 || got->text.compare(0, 3, want.rest, 0, 3) != 0) __builtin_trap();
    if (want.http1) {
      bool plain = true;
      for (char c : want.rest) plain = plain && c >= 0x20 && c < 0x7f;
      if (plain && got->text != want.rest) __builtin_trap();
      std::string_view text = got->text;
      while (!text.empty()) {
        Rune r = decodeRune(text);
        if (!r.valid || r.value < 0x20 || (r.value >= 0x7f && r.value < 0xa0)) __builtin_trap();
        text.remove_prefix(r.width);
      }
    } else {
      if (got->text != want.rest.substr(0, 3) + " " + std::string(statusPhrase(got->code))) __builtin_trap();
    }
    std::optional<StatusLine> again = parseStatusLine("HTTP/1.1 " + got->text + "\r\n");
    if (!again || again->code != got->code || again->text != got->text) __builtin_trap();
  }
  if (size >= 2) {
    int code = (data[0] << 8 | data[1]) % 1000;
    std::string_view phrase = statusPhrase(code);
    if (!phrase.empty()) {
      if (code < 100 || code > 599) __builtin_trap();
      for (char c : phrase)
        if (c < 0x20 || c > 0x7e) __builtin_trap();
    }
  }
  return 0;
}
