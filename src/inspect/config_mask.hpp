// Hiding the tunnel's credentials in the core's configuration before it goes
// into a report that is sent to other people. The text may come in pieces of
// any size: the scan keeps its state from one piece to the next and holds back
// only a bounded amount, so memory does not grow with the text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Members whose string values are credentials (user ids, passwords, keys).
// The core finds its settings by these names after decoding the escapes of
// the member name and without regard to case, so they are compared the same
// way ("ID", "Pass\u0057ord" and "Pre\u0073haredkey" are all credentials).
inline constexpr std::array<std::string_view, 10> kCredentialMembers = {
    "id", "pass", "password", "key", "privateKey", "secretKey", "preSharedKey", "seed", "shortId", "shortIds"};

// A string that might be a credential member's name, read so far: its
// characters folded to lower-case ASCII, as long as they can still spell one.
struct NameSoFar {
  std::array<char, 12> folded{};  // as long as the longest credential name
  std::uint8_t size = 0;
  bool ruledOut = false;       // too long, a character none of them has, or a bad escape
  bool escape = false;         // a backslash came last
  std::uint8_t hexLeft = 0;    // hex digits of a \u escape still to come
  std::uint16_t unit = 0;      // the \u escape's value so far
  std::uint8_t rawSize = 0;    // bytes of a multi-byte UTF-8 character so far
  std::array<unsigned char, 3> raw{};
};

// How far a string inside a masked array is held back, in bytes of text from
// its opening quote, while it may still turn out to be a member name.
inline constexpr std::size_t kHeldLimit = 4096;

// The scan of one level: the text outside comments, or the body of a comment
// (scanned as if it stood in the comment's place, from the state before it).
struct MaskLevel {
  enum class Mode : std::uint8_t { plain, afterName, afterColon, array } mode = Mode::plain;
  enum class String : std::uint8_t { none, name, masked, held } string = String::none;
  std::size_t depth = 0;  // array: brackets and braces open
  bool escape = false;    // in a string: a backslash came last
  NameSoFar name;         // string name: the name read so far
  // A string inside a masked array is held back until what follows it shows
  // whether it is a member name (a colon comes) or a value to mask.
  bool held = false;
  bool heldClosed = false;     // its closing quote has come
  std::size_t heldFor = 0;     // bytes of text since its opening quote
  std::string heldString;      // the string as written
  std::string heldAfter;       // what came after it, already masked
};

// The state of masking one text.
struct CredentialMasker {
  MaskLevel text;
  MaskLevel comment;
  enum class Comment : std::uint8_t { none, line, block } in = Comment::none;
  bool slash = false;  // a '/' outside strings and comments waits for the next byte
  bool star = false;   // a '*' inside a block comment waits for the next byte
};

// Masks the next piece of the text, appending to out what is settled so far.
void maskPiece(CredentialMasker& masker, std::string_view piece, std::string& out);

// Ends the text: appends to out what was still held back, and starts over.
void maskEnd(CredentialMasker& masker, std::string& out);

// The text with the string value of every credential member, and every string
// inside an array value of one, replaced by "***"; the same for members inside
// comments (//, # and /* */, as the core accepts them). A lexical scan
// (strings, comments, brackets): every other byte stays as it is, in valid
// JSON or not. A string inside a masked array counts as a member name when a
// colon follows it (after blanks and comments) within kHeldLimit bytes of its
// opening quote; otherwise it is masked.
std::string maskCredentials(std::string_view config);
