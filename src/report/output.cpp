#include "report/output.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <iterator>

void print(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

void printLine(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text);
  line.push_back('\n');
  print(line);
}

Rune decodeRune(std::string_view s) {
  const Rune bad{0xFFFD, 1, false};
  auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c0 = b(0);
  if (c0 < 0x80) return {c0, 1, true};
  std::size_t need;
  char32_t value;
  unsigned char lo = 0x80, hi = 0xBF;  // accepted range of the second byte
  if (c0 >= 0xC2 && c0 <= 0xDF) {
    need = 2;
    value = c0 & 0x1F;
  } else if (c0 >= 0xE0 && c0 <= 0xEF) {
    need = 3;
    value = c0 & 0x0F;
    if (c0 == 0xE0) lo = 0xA0;
    if (c0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (c0 >= 0xF0 && c0 <= 0xF4) {
    need = 4;
    value = c0 & 0x07;
    if (c0 == 0xF0) lo = 0x90;
    if (c0 == 0xF4) hi = 0x8F;
  } else {
    return bad;
  }
  if (s.size() < need) return bad;
  if (b(1) < lo || b(1) > hi) return bad;
  value = (value << 6) | (b(1) & 0x3F);
  for (std::size_t i = 2; i < need; ++i) {
    if (b(i) < 0x80 || b(i) > 0xBF) return bad;
    value = (value << 6) | (b(i) & 0x3F);
  }
  return {value, need, true};
}

std::size_t runeCount(std::string_view text) {
  std::size_t n = 0;
  while (!text.empty()) {
    text.remove_prefix(decodeRune(text).width);
    ++n;
  }
  return n;
}

namespace {
struct Range {
  char32_t lo, hi;
};
constexpr Range kPrintable[] = {
#include "report/printable_table.inc"
};
}  // namespace

bool isPrintable(char32_t rune) {
  auto it = std::upper_bound(std::begin(kPrintable), std::end(kPrintable), rune,
                             [](char32_t r, const Range& range) { return r < range.lo; });
  if (it == std::begin(kPrintable)) return false;
  --it;
  return rune <= it->hi;
}

std::string quote(std::string_view text) {
  static const char hex[] = "0123456789abcdef";
  std::string out = "\"";
  auto hexDigits = [&](std::uint32_t v, int digits) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(hex[(v >> shift) & 0xF]);
  };
  while (!text.empty()) {
    Rune r = decodeRune(text);
    if (!r.valid) {
      out += "\\x";
      hexDigits(static_cast<unsigned char>(text[0]), 2);
    } else if (r.value == '"' || r.value == '\\') {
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
  out.push_back('"');
  return out;
}

std::string padRight(std::string_view text, std::size_t width) {
  std::string out(text);
  std::size_t n = runeCount(text);
  if (n < width) out.append(width - n, ' ');
  return out;
}

std::string padLeft(std::string_view text, std::size_t width) {
  std::size_t n = runeCount(text);
  std::string out = n < width ? std::string(width - n, ' ') : std::string();
  out.append(text);
  return out;
}

std::string wholeNumber(double value, int width) {
  // printf rounds exactly, ties to even in the default rounding mode.
  char buf[400];
  int n = std::snprintf(buf, sizeof buf, "%*.0f", width, value);
  if (n < 0) return {};
  return std::string(buf, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buf - 1));
}
