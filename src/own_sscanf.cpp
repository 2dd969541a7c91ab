// sscanf for the static release files. The C library's pulls in its whole
// scanf engine and, with it, strtod, strtof and strtold (about 38 KB of the
// ARMv7 file) for the few integer and text formats that libcurl (status
// lines, host pairs, dates), OpenSSL (ports) and the C library's own
// time-zone code give it. scanText reads those as the C library does (its
// tests compare the two); defining the C library's names keeps its engine
// out of the link.
#include <cstdarg>

#include "base/scan_text.hpp"

// NOLINTBEGIN: the C library's functions, defined here in their place
extern "C" int __isoc99_sscanf(const char* text, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = scanText(text, format, args);
  va_end(args);
  return n;
}

extern "C" int sscanf(const char* text, const char* format, ...) __attribute__((alias("__isoc99_sscanf")));
// NOLINTEND
