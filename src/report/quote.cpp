/*
 * Makes text printable by decoding one code point at a time and either copying it or writing an
 * escape for it. Both public functions run the same loop; they differ in the surrounding quotes
 * and in whether the double quote and backslash are escaped.
 */
#include "report/quote.hpp"

#include <cstdint>

#include "report/utf8.hpp"

namespace {

// Appends text with Go's %q escapes; the double quote and the backslash get
// their backslash only when escapeQuotes is set.
void appendEscaped(std::string& out, std::string_view text, bool escapeQuotes) {
  static const char hex[] = "0123456789abcdef";
  auto hexDigits = [&](std::uint32_t v, int digits) {
    // Highest digit first: 0x9f with 4 digits is shifted by 12, 8, 4 and 0 and gives 009f.
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(hex[(v >> shift) & 0xF]);
  };
  while (!text.empty()) {
    Rune r = decodeRune(text);
    if (!r.valid) {
      out += "\\x";
      // The raw byte is taken from text because r.value is only U+FFFD here.
      hexDigits(static_cast<unsigned char>(text[0]), 2);
    } else if (escapeQuotes && (r.value == '"' || r.value == '\\')) {
      out.push_back('\\');
      out.push_back(static_cast<char>(r.value));
    } else if (isPrintable(r.value)) {
      out.append(text.substr(0, r.width));
    } else {
      switch (r.value) {
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
          if (r.value < 0x20 || r.value == 0x7F) {
            out += "\\x";
            hexDigits(r.value, 2);
          } else if (r.value < 0x10000) {
            out += "\\u";
            hexDigits(r.value, 4);
          } else {
            out += "\\U";
            hexDigits(r.value, 8);
          }
      }
    }
    text.remove_prefix(r.width);
  }
}

}  // namespace

std::string quote(std::string_view text) {
  std::string out = "\"";
  appendEscaped(out, text, true);
  out.push_back('"');
  return out;
}

std::string escapeUnprintable(std::string_view text) {
  std::string out;
  appendEscaped(out, text, false);
  return out;
}
