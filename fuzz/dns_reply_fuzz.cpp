// Plain DNS reply handling and the query message. Properties: a reply under
// 8 bytes is "kısa cevap", any longer one gives byte 6 × 256 + byte 7 and
// nothing else in it counts (the first 8 bytes give the same, and so does the
// reply with every other byte changed); the query for the input as a name
// reads back as the fixed header, the name's pieces (when each is under 256
// bytes, so its length fits its byte) and type A, class IN.
#include <cstddef>
#include <cstdint>
#include <string>

#include "probes/ask.hpp"

namespace {

void checkQuery(std::string_view name) {
  for (std::size_t start = 0;;) {  // pieces of 256 bytes or more do not fit their length byte
    std::size_t dot = name.find('.', start);
    if ((dot == std::string_view::npos ? name.size() : dot) - start > 255) return;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  std::string q = dnsQuery(name);
  if (q.size() != 12 + name.size() + 2 + 4) __builtin_trap();
  if (q.compare(0, 12, std::string("\x12\x34\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00", 12)) != 0) __builtin_trap();
  std::string back;
  std::size_t i = 12;
  for (bool first = true;; first = false) {
    std::size_t len = static_cast<unsigned char>(q[i++]);
    if (!first) back.push_back('.');
    back.append(q, i, len);
    i += len;
    if (back.size() == name.size()) break;
    if (back.size() > name.size() || i >= q.size()) __builtin_trap();
  }
  if (back != name) __builtin_trap();
  if (q.substr(i) != std::string("\x00\x00\x01\x00\x01", 5)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string reply(reinterpret_cast<const char*>(data), size);
  Result<std::uint16_t> got = replyAnswers(reply);
  if (size < 8) {
    if (got || got.error().text != "kısa cevap") __builtin_trap();
  } else {
    if (!got || *got != data[6] * 256 + data[7]) __builtin_trap();
    if (replyAnswers(reply.substr(0, 8)) != *got) __builtin_trap();
    std::string other = reply;
    for (std::size_t i = 0; i < other.size(); ++i)
      if (i != 6 && i != 7) other[i] = static_cast<char>(~other[i]);
    if (replyAnswers(other) != *got) __builtin_trap();
  }
  checkQuery(reply);
  return 0;
}
