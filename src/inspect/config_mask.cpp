#include "inspect/config_mask.hpp"

#include <utility>

#include "base/strings.hpp"

namespace {

constexpr std::string_view kMask = "\"***";

constexpr std::size_t longestCredentialName() {
  std::size_t longest = 0;
  for (std::string_view name : kCredentialMembers) longest = name.size() > longest ? name.size() : longest;
  return longest;
}
static_assert(longestCredentialName() == std::tuple_size_v<decltype(NameSoFar::folded)>);

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

int hexDigit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// True when folded (lower-case ASCII) begins name, in any case.
bool begins(std::string_view name, std::string_view folded) {
  if (name.size() < folded.size()) return false;
  for (std::size_t i = 0; i < folded.size(); ++i)
    if (lowerAscii(name[i]) != folded[i]) return false;
  return true;
}

bool isCredentialPrefix(std::string_view folded) {
  for (std::string_view name : kCredentialMembers)
    if (begins(name, folded)) return true;
  return false;
}

// One decoded character of a name. Besides the ASCII letters of either case,
// the core's case folding takes the Kelvin sign for k and the long s for s;
// any other character beyond ASCII spells none of the credential names.
void nameChar(NameSoFar& n, char32_t c) {
  char folded = c < 0x80 ? lowerAscii(static_cast<char>(c)) : c == U'\u212A' ? 'k' : c == U'\u017F' ? 's' : '\0';
  if (n.size == n.folded.size()) {
    n.ruledOut = true;
    return;
  }
  n.folded[n.size++] = folded;
  n.ruledOut = !isCredentialPrefix(std::string_view(n.folded.data(), n.size));
}

// One byte of a multi-byte UTF-8 character in a name: only the two that fold
// to ASCII letters are followed to their end.
void nameRawByte(NameSoFar& n, unsigned char c) {
  n.raw[n.rawSize++] = c;
  std::string_view sofar(reinterpret_cast<const char*>(n.raw.data()), n.rawSize);
  constexpr std::string_view kKelvin = "\xE2\x84\xAA", kLongS = "\xC5\xBF";
  if (sofar == kKelvin || sofar == kLongS) {
    n.rawSize = 0;
    nameChar(n, sofar == kKelvin ? U'\u212A' : U'\u017F');
  } else if (!kKelvin.starts_with(sofar) && !kLongS.starts_with(sofar)) {
    n.ruledOut = true;
  }
}

// The character of the short escape \c, or 0 for one the core rejects (and
// with it the whole file).
char shortEscape(unsigned char c) {
  switch (c) {
    case '"': case '\\': case '/': return static_cast<char>(c);
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return '\0';
  }
}

// One byte of a name as written (the quotes left out), its JSON escapes
// decoded: \uXXXX and the short ones.
void nameByte(NameSoFar& n, unsigned char c) {
  if (n.ruledOut) return;
  if (n.hexLeft > 0) {
    int digit = hexDigit(c);
    if (digit < 0) {
      n.ruledOut = true;
      return;
    }
    n.unit = static_cast<std::uint16_t>(n.unit * 16 + digit);
    if (--n.hexLeft > 0) return;
    // A surrogate, paired or not, stands for a character beyond U+FFFF (or,
    // alone, for U+FFFD): never a letter of ours.
    if (n.unit >= 0xD800 && n.unit <= 0xDFFF) n.ruledOut = true;
    else nameChar(n, n.unit);
  } else if (n.escape) {
    n.escape = false;
    if (c == 'u') {
      n.hexLeft = 4;
      n.unit = 0;
    } else if (char decoded = shortEscape(c); decoded != '\0') {
      nameChar(n, static_cast<unsigned char>(decoded));
    } else {
      n.ruledOut = true;
    }
  } else if (n.rawSize > 0 || c >= 0x80) {
    if (c < 0x80) n.ruledOut = true;  // a character cut short
    else nameRawByte(n, c);
  } else if (c == '\\') {
    n.escape = true;
  } else {
    nameChar(n, c);
  }
}

bool isCredentialName(const NameSoFar& n) {
  if (n.ruledOut || n.escape || n.hexLeft > 0 || n.rawSize > 0) return false;
  std::string_view folded(n.folded.data(), n.size);
  for (std::string_view name : kCredentialMembers)
    if (name.size() == folded.size() && begins(name, folded)) return true;
  return false;
}

// Where the level writes: behind its held string once that has closed.
std::string& sinkOf(MaskLevel& l, std::string& out) { return l.held && l.heldClosed ? l.heldAfter : out; }

// Settles the held string: written as it was (a member name) or masked.
void release(MaskLevel& l, bool isName, std::string& out) {
  if (isName) {
    out += l.heldString;
  } else {
    out += kMask;
    if (l.heldClosed) out += '"';
    else l.string = MaskLevel::String::masked;  // the rest of it is dropped as it comes
  }
  out += l.heldAfter;
  l.held = l.heldClosed = false;
  l.heldString.clear();
  l.heldAfter.clear();
}

// One more byte of text has come while the level holds a string back.
void count(MaskLevel& l, std::string& out) {
  if (l.held && ++l.heldFor > kHeldLimit) release(l, false, out);
}

void stringByte(MaskLevel& l, char c, std::string& out) {
  using String = MaskLevel::String;
  bool closing = !l.escape && c == '"';
  l.escape = !l.escape && c == '\\';
  if (l.string == String::name) {
    out += c;
    if (!closing) {
      nameByte(l.name, static_cast<unsigned char>(c));
    } else {
      l.string = String::none;
      if (isCredentialName(l.name)) l.mode = MaskLevel::Mode::afterName;
    }
  } else if (l.string == String::masked) {
    if (closing) {
      out += '"';
      l.string = String::none;
    }
  } else {
    l.heldString += c;
    if (closing) {
      l.string = String::none;
      l.heldClosed = true;
    }
  }
}

void openString(MaskLevel& l, MaskLevel::String kind) {
  l.string = kind;
  l.escape = false;
  l.name = {};
}

// One byte of the level's text (comments are the masker's).
void levelByte(MaskLevel& l, char c, std::string& out) {
  using Mode = MaskLevel::Mode;
  using String = MaskLevel::String;
  if (l.string != String::none) return stringByte(l, c, out);
  if (l.held) {
    if (isBlank(c)) {
      l.heldAfter += c;
      return;
    }
    release(l, c == ':', out);
  }
  if (l.mode == Mode::afterName || l.mode == Mode::afterColon) {
    if (isBlank(c)) {
      out += c;
      return;
    }
    Mode was = std::exchange(l.mode, Mode::plain);
    if (was == Mode::afterName && c == ':') {
      l.mode = Mode::afterColon;
    } else if (was == Mode::afterColon && c == '"') {
      out += kMask;
      return openString(l, String::masked);
    } else if (was == Mode::afterColon && c == '[') {
      l.mode = Mode::array;
      l.depth = 1;
    }
  } else if (l.mode == Mode::array) {
    if (c == '"') {
      openString(l, String::held);
      l.held = true;
      l.heldClosed = false;
      l.heldFor = 0;
      l.heldString = c;
      return;
    }
    if (c == '[' || c == '{') ++l.depth;
    if ((c == ']' || c == '}') && --l.depth == 0) l.mode = Mode::plain;
    out += c;
    return;
  }
  if (l.mode == Mode::plain && c == '"') openString(l, String::name);
  out += c;
}

// The level's text ends here (the whole text, or a comment's body).
void levelEnd(MaskLevel& l, std::string& out) {
  if (l.held) release(l, false, out);
  l = MaskLevel{};
}

// Starts a comment: its body is read from the state of the text before it.
void openComment(CredentialMasker& m, CredentialMasker::Comment kind, std::string_view opener, std::string& sink) {
  sink += opener;
  m.in = kind;
  m.comment.mode = m.text.mode;
  m.comment.depth = m.text.depth;
}

void maskByte(CredentialMasker& m, char c, std::string& out) {
  using Comment = CredentialMasker::Comment;
  count(m.text, out);
  std::string& sink = sinkOf(m.text, out);
  if (m.in != Comment::none) count(m.comment, sink);
  if (m.in == Comment::block) {
    if (m.star) {
      m.star = false;
      if (c == '/') {
        levelEnd(m.comment, sink);
        sink += "*/";
        m.in = Comment::none;
        return;
      }
      levelByte(m.comment, '*', sink);
    }
    if (c == '*') {
      m.star = true;
      return;
    }
    return levelByte(m.comment, c, sink);
  }
  if (m.in == Comment::line) {
    if (c != '\n') return levelByte(m.comment, c, sink);
    levelEnd(m.comment, sink);
    m.in = Comment::none;  // the line feed itself belongs to the text
  }
  if (m.slash) {
    m.slash = false;
    if (c == '/') return openComment(m, Comment::line, "//", sink);
    if (c == '*') return openComment(m, Comment::block, "/*", sink);
    levelByte(m.text, '/', out);
  }
  if (m.text.string == MaskLevel::String::none) {
    if (c == '/') {
      m.slash = true;
      return;
    }
    if (c == '#') return openComment(m, Comment::line, "#", sinkOf(m.text, out));
  }
  levelByte(m.text, c, out);
}

// Bytes that need maskByte's attention, by where the scan stands.
struct StopSet {
  std::array<bool, 256> stops{};
  constexpr explicit StopSet(std::string_view bytes) {
    for (char c : bytes) stops[static_cast<unsigned char>(c)] = true;
  }
};
// [text, line comment, block comment][outside strings, inside an array, inside a string]
constexpr StopSet kStops[3][3] = {
    {StopSet("\"/#"), StopSet("\"/#[]{}"), StopSet("\"\\")},
    {StopSet("\"\n"), StopSet("\"\n[]{}"), StopSet("\"\\\n")},
    {StopSet("\"*"), StopSet("\"*[]{}"), StopSet("\"\\*")},
};

// How many bytes from the start of piece change nothing in the masker's
// state but where they go: appended to out, or dropped inside a masked
// string. They are handled here at once; 0 when the next byte needs maskByte.
std::size_t quietRun(CredentialMasker& m, std::string_view piece, std::string& out) {
  using String = MaskLevel::String;
  if (m.slash || m.star || m.text.held) return 0;
  const MaskLevel& l = m.in == CredentialMasker::Comment::none ? m.text : m.comment;
  if (l.held || l.escape) return 0;
  int where;
  if (l.string == String::masked || (l.string == String::name && l.name.ruledOut)) where = 2;
  else if (l.string != String::none) return 0;
  else if (l.mode == MaskLevel::Mode::plain) where = 0;
  else if (l.mode == MaskLevel::Mode::array) where = 1;
  else return 0;
  const std::array<bool, 256>& stops = kStops[static_cast<int>(m.in)][where].stops;
  std::size_t n = 0;
  while (n < piece.size() && !stops[static_cast<unsigned char>(piece[n])]) ++n;
  if (l.string != String::masked) out.append(piece.substr(0, n));
  return n;
}

}  // namespace

void maskPiece(CredentialMasker& masker, std::string_view piece, std::string& out) {
  while (!piece.empty()) {
    piece.remove_prefix(quietRun(masker, piece, out));
    if (piece.empty()) break;
    maskByte(masker, piece.front(), out);
    piece.remove_prefix(1);
  }
}

void maskEnd(CredentialMasker& m, std::string& out) {
  std::string& sink = sinkOf(m.text, out);
  if (m.in == CredentialMasker::Comment::block && m.star) levelByte(m.comment, '*', sink);
  levelEnd(m.comment, sink);
  if (m.slash) levelByte(m.text, '/', out);
  levelEnd(m.text, out);
  m = CredentialMasker{};
}

std::string maskCredentials(std::string_view config) {
  CredentialMasker masker;
  std::string out;
  out.reserve(config.size());
  maskPiece(masker, config, out);
  maskEnd(masker, out);
  return out;
}
