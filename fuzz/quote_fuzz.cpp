// %q quoting: the result is valid UTF-8 in double quotes, has no control
// characters, leaves plain printable text unchanged, and round-trips: a small
// independent unquoter (Go's escapes \a \b \f \n \r \t \v \\ \" \xHH \uHHHH
// \UHHHHHHHH) gives back exactly the input bytes, since every byte that is not
// valid UTF-8 comes out as \xHH. Escapes are only used where needed: \x for a
// valid text only for ASCII controls, \u and \U only for valid, non-printable
// code points. escapeUnprintable is quote() without the quotes around it and
// without escapes for the double quote and the backslash.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "report/output.hpp"
#include "report/quote.hpp"
#include "report/utf8.hpp"

namespace {

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::optional<std::uint32_t> hexValue(std::string_view& s, std::size_t digits) {
  if (s.size() < digits) return std::nullopt;
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    char c = s[i];
    int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;  // quote writes lower case
    if (d < 0) return std::nullopt;
    v = (v << 4) | static_cast<std::uint32_t>(d);
  }
  s.remove_prefix(digits);
  return v;
}

// Undoes quote(); nullopt for anything quote() must not produce. xForValid
// tells whether a \x escape stood for something other than an ASCII control.
std::optional<std::string> unquote(std::string_view q, bool& xForNonControl) {
  if (q.size() < 2 || q.front() != '"' || q.back() != '"') return std::nullopt;
  std::string_view s = q.substr(1, q.size() - 2);
  std::string out;
  while (!s.empty()) {
    char c = s.front();
    s.remove_prefix(1);
    if (c == '"') return std::nullopt;  // an unescaped quote inside
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (s.empty()) return std::nullopt;
    char e = s.front();
    s.remove_prefix(1);
    switch (e) {
      case 'a': out.push_back('\a'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'v': out.push_back('\v'); break;
      case '\\': out.push_back('\\'); break;
      case '"': out.push_back('"'); break;
      case 'x': {
        auto v = hexValue(s, 2);
        if (!v) return std::nullopt;
        if (*v >= 0x20 && *v != 0x7F) xForNonControl = true;
        out.push_back(static_cast<char>(*v));
        break;
      }
      case 'u':
      case 'U': {
        auto v = hexValue(s, e == 'u' ? 4 : 8);
        if (!v) return std::nullopt;
        if (*v > 0x10FFFF || (*v >= 0xD800 && *v <= 0xDFFF)) return std::nullopt;  // not a code point
        if (*v < 0x80 || isPrintable(*v)) return std::nullopt;  // escaped without need
        if ((e == 'u') != (*v < 0x10000)) return std::nullopt;  // \U only beyond the BMP
        appendUtf8(out, *v);
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return out;
}

bool validUtf8(std::string_view s) {
  while (!s.empty()) {
    Rune r = decodeRune(s);
    if (!r.valid) return false;
    s.remove_prefix(r.width);
  }
  return true;
}

}  // namespace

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
  bool xForNonControl = false;
  std::optional<std::string> back = unquote(q, xForNonControl);
  if (!back || *back != in) __builtin_trap();              // round trip
  if (xForNonControl && validUtf8(in)) __builtin_trap();   // \x only for controls in valid text
  if (runeCount(padRight(in, 24)) < 24) __builtin_trap();
  if (in.find_first_of("\"\\") == std::string::npos && "\"" + escapeUnprintable(in) + "\"" != q) __builtin_trap();
  std::string e = escapeUnprintable(in);
  for (std::string_view v = e; !v.empty();) {
    Rune r = decodeRune(v);
    if (!r.valid || r.value < 0x20 || r.value == 0x7F) __builtin_trap();
    v.remove_prefix(r.width);
  }
  return 0;
}
