// The status text of an HTTP response ("200 OK") from its status line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct StatusLine {
  int code = 0;      // the three-digit status code
  std::string text;  // what the report prints: "404 Not Found"
};

// Parses a status line as the HTTP client hands it over ("HTTP/1.1 418 I'm a
// teapot\r\n", "HTTP/2 200 \r\n"). HTTP/1.x: the code and reason phrase as sent,
// with what would steer a terminal escaped as %q escapes it; HTTP/2 and later
// carry none, so the code, a space and the standard phrase ("599 " when there
// is none). Nothing when the line is not a status line.
std::optional<StatusLine> parseStatusLine(std::string_view line);

// The standard reason phrase of a status code ("Not Found"); empty if unknown.
std::string_view statusPhrase(int code);
