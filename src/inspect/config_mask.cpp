#include "inspect/config_mask.hpp"

#include <algorithm>

namespace {

// One past the string that opens at text[at]; the text's end when unterminated.
std::size_t stringEnd(std::string_view text, std::size_t at) {
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] == '\\') ++i;
    else if (text[i] == '"') return i + 1;
  }
  return text.size();
}

// One past the comment (//, # or /* */, as the core accepts them) that opens at
// text[at]; at itself when none opens there.
std::size_t commentEnd(std::string_view text, std::size_t at) {
  bool slash = text[at] == '/' && at + 1 < text.size();
  if (text[at] == '#' || (slash && text[at + 1] == '/')) return std::min(text.find('\n', at), text.size());
  if (slash && text[at + 1] == '*') {
    std::size_t end = text.find("*/", at + 2);
    return end == std::string_view::npos ? text.size() : end + 2;
  }
  return at;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The first position from at that is neither white space nor comment.
std::size_t skipBlank(std::string_view text, std::size_t at) {
  while (at < text.size()) {
    if (isBlank(text[at])) {
      ++at;
      continue;
    }
    std::size_t end = commentEnd(text, at);
    if (end == at) break;
    at = end;
  }
  return at;
}

// True when the string ending at end is a member name (a colon follows).
bool isMemberName(std::string_view text, std::size_t end) {
  std::size_t next = skipBlank(text, end);
  return next < text.size() && text[next] == ':';
}

bool isCredential(std::string_view name) {
  return std::find(kCredentialMembers.begin(), kCredentialMembers.end(), name) != kCredentialMembers.end();
}

struct Masker {
  std::string_view text;
  std::string out;
  std::size_t copied = 0;  // text before this is in out

  // Replaces the string at text[at] by "***"; returns the position after it.
  std::size_t maskString(std::size_t at) {
    std::size_t end = stringEnd(text, at);
    bool closed = end - at >= 2 && text[end - 1] == '"';
    out.append(text.substr(copied, at - copied));
    out += closed ? "\"***\"" : "\"***";
    copied = end;
    return end;
  }

  // Masks every string value inside the array at text[at]; returns the
  // position after its closing bracket.
  std::size_t maskArray(std::size_t at) {
    int depth = 0;
    std::size_t i = at;
    while (i < text.size()) {
      std::size_t comment = commentEnd(text, i);
      if (comment != i) {
        i = comment;
        continue;
      }
      char c = text[i];
      if (c == '"') {
        std::size_t end = stringEnd(text, i);
        i = isMemberName(text, end) ? end : maskString(i);
        continue;
      }
      if (c == '[' || c == '{') ++depth;
      if ((c == ']' || c == '}') && --depth == 0) return i + 1;
      ++i;
    }
    return i;
  }

  std::string run() {
    std::size_t i = 0;
    while (i < text.size()) {
      std::size_t comment = commentEnd(text, i);
      if (comment != i) {
        i = comment;
        continue;
      }
      if (text[i] != '"') {
        ++i;
        continue;
      }
      std::size_t end = stringEnd(text, i);
      std::string_view name = text.substr(i + 1, end - i - 1);
      if (!name.empty() && name.back() == '"') name.remove_suffix(1);
      i = end;
      if (!isCredential(name) || !isMemberName(text, end)) continue;
      std::size_t value = skipBlank(text, skipBlank(text, end) + 1);
      if (value < text.size() && text[value] == '"') i = maskString(value);
      else if (value < text.size() && text[value] == '[') i = maskArray(value);
    }
    out.append(text.substr(copied));
    return std::move(out);
  }
};

}  // namespace

std::string maskCredentials(std::string_view config) { return Masker{config, {}, 0}.run(); }
