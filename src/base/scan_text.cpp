/*
 * Walks the format and the text side by side: whitespace in the format skips whitespace in the
 * text, literals must match, and a directive reads a value and stores it through the next pointer
 * of args. The scan stops at the first thing that does not fit, and the values stored before it
 * stay. A suppressed directive takes no pointer from args, so format and arguments must agree
 * exactly in number and type.
 */
#include "base/scan_text.hpp"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

// std::isspace is undefined for negative values other than EOF, which bytes above 127 can be where
// char is signed.
bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)); }

// Whether c is in the scanset that starts at set (after "%[" and a '^') and
// ends at end (its closing ']'): "a-z" is a range unless it runs backwards.
bool inSet(const char* set, const char* end, char c) {
  const auto u = [](char ch) { return static_cast<unsigned char>(ch); };
  for (const char* p = set; p < end; ++p) {
    // In "a-c-" the first three characters are a range, and the last '-', with nothing after it,
    // stands for itself.
    if (p + 2 < end && p[1] == '-' && u(p[0]) <= u(p[2])) {
      if (u(c) >= u(p[0]) && u(c) <= u(p[2])) return true;
      p += 2;
    } else if (*p == c) {
      return true;
    }
  }
  return false;
}

}  // namespace

int scanText(const char* text, const char* format, std::va_list args) {
  const char* in = text;
  // Values stored; neither %n nor a suppressed directive counts.
  int done = 0;
  // The text ended where something more was needed: EOF before the first value.
  auto inputFailure = [&] { return done == 0 ? EOF : done; };
  while (*format) {
    if (isSpace(*format)) {
      while (isSpace(*format)) ++format;
      while (isSpace(*in)) ++in;
      continue;
    }
    if (*format != '%' || format[1] == '%') {
      if (*format == '%') {
        ++format;  // "%%": a literal '%' after any whitespace
        while (isSpace(*in)) ++in;
      }
      if (*in == '\0') return inputFailure();
      if (*in != *format) return done;
      ++in;
      ++format;
      continue;
    }
    ++format;
    const bool store = *format != '*';
    if (!store) ++format;
    int width = 0;
    while (std::isdigit(static_cast<unsigned char>(*format))) width = width * 10 + (*format++ - '0');
    char length = 0;
    if (*format == 'h' || *format == 'l') length = *format++;
    const char conversion = *format++;
    switch (conversion) {
      case 'n': {
        if (!store) break;
        const long consumed = in - text;
        if (length == 'h') *va_arg(args, short*) = static_cast<short>(consumed);
        else if (length == 'l') *va_arg(args, long*) = consumed;
        else *va_arg(args, int*) = static_cast<int>(consumed);
        break;
      }
      case 'c': {
        if (length) return done;
        if (*in == '\0') return inputFailure();
        char* out = store ? va_arg(args, char*) : nullptr;
        // Up to width characters, whitespace included and no terminator added.
        for (int n = width ? width : 1; n > 0 && *in; --n, ++in)
          if (out) *out++ = *in;
        if (store) ++done;
        break;
      }
      case 's':
      case '[': {
        if (length) return done;
        const char* set = nullptr;
        const char* setEnd = nullptr;
        bool negated = false;
        if (conversion == '[') {
          negated = *format == '^';
          if (negated) ++format;
          set = format;
          // A ']' right at the start belongs to the set: in "%[^]x]" the set is "]x", ended by the
          // second ']'.
          setEnd = std::strchr(*format == ']' ? format + 1 : format, ']');
          if (!setEnd) return done;
          format = setEnd + 1;
        } else {
          while (isSpace(*in)) ++in;
        }
        if (*in == '\0') return inputFailure();
        char* out = store ? va_arg(args, char*) : nullptr;
        const char* from = in;
        // The width leaves out the terminator written below, so %255[...] needs room for 256
        // characters.
        for (int n = width ? width : INT_MAX; n > 0 && *in; --n, ++in) {
          const bool taken = conversion == 's' ? !isSpace(*in) : inSet(set, setEnd, *in) != negated;
          if (!taken) break;
          if (out) *out++ = *in;
        }
        if (in == from) return done;
        if (out) *out = '\0';
        if (store) ++done;
        break;
      }
      case 'd':
      case 'u': {
        while (isSpace(*in)) ++in;
        if (*in == '\0') return inputFailure();
        int left = width ? width : INT_MAX;
        bool negative = false;
        // The sign uses up one of the width: %3d reads "-12" from "-123".
        if (*in == '+' || *in == '-') {
          negative = *in == '-';
          ++in;
          --left;
        }
        // As strtol (for %d) and strtoul (for %u) convert it: saturated at the
        // limits of long and unsigned long.
        unsigned long magnitude = 0;
        bool overflow = false, digits = false;
        for (; left > 0 && std::isdigit(static_cast<unsigned char>(*in)); --left, ++in) {
          digits = true;
          const unsigned digit = static_cast<unsigned>(*in - '0');
          // Tested before multiplying, so magnitude cannot wrap; the loop still consumes the
          // digits that follow an overflow.
          if (magnitude > (ULONG_MAX - digit) / 10) overflow = true;
          else magnitude = magnitude * 10 + digit;
        }
        // A sign alone is a mismatch, not an end of input, so this returns 0 rather than EOF when
        // nothing is stored yet.
        if (!digits) return done;
        if (!store) break;
        if (conversion == 'd') {
          long value;
          // LONG_MIN has a magnitude one above LONG_MAX; negating in unsigned arithmetic reaches
          // it without signed overflow.
          if (negative) value = overflow || magnitude > static_cast<unsigned long>(LONG_MAX) + 1 ? LONG_MIN : static_cast<long>(0UL - magnitude);
          else value = overflow || magnitude > static_cast<unsigned long>(LONG_MAX) ? LONG_MAX : static_cast<long>(magnitude);
          if (length == 'h') *va_arg(args, short*) = static_cast<short>(value);
          else if (length == 'l') *va_arg(args, long*) = value;
          else *va_arg(args, int*) = static_cast<int>(value);
        } else {
          // A sign is taken as strtoul takes it: "-1" becomes ULONG_MAX, which a plain %u then
          // cuts to 4294967295 for a 32-bit unsigned.
          const unsigned long value = overflow ? ULONG_MAX : negative ? 0UL - magnitude : magnitude;
          if (length == 'h') *va_arg(args, unsigned short*) = static_cast<unsigned short>(value);
          else if (length == 'l') *va_arg(args, unsigned long*) = value;
          else *va_arg(args, unsigned*) = static_cast<unsigned>(value);
        }
        ++done;
        break;
      }
      default:
        return done;
    }
  }
  return done;
}
