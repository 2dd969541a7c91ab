// sscanf without the C library's: the directives that the libraries linked
// into the static files give it (whitespace, literal characters, %d %u %c %s
// %[...] %n %% with widths, '*' and the h and l lengths), read as the C
// library reads them, integers included (saturated as strtol and strtoul do,
// then cut to their type).
#pragma once

#include <cstdarg>

// Scans text by format into the pointers of args; the number of values
// stored, or EOF when the text ended before the first of them. A directive
// outside those above ends the scan as a mismatch would.
int scanText(const char* text, const char* format, std::va_list args);
