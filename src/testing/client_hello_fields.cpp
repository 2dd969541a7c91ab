/*
 * Walks a TLS ClientHello once from front to back and turns its lists into text. Reader keeps the
 * position and a failure flag that stays false once a read has run past the end, so
 * parseClientHello can read on without testing each step and judges the result at the end.
 * helloLine then prints the fields on one line.
 */
#include "testing/client_hello_fields.hpp"

#include <cstdint>
#include <cstdio>

namespace testkit {
namespace {

struct Reader {
  const std::string& b;
  std::size_t at = 0;
  bool ok = true;
  // A read past the end clears ok, moves at to the end and still returns the old position, so
  // callers must test ok before they index with the result.
  std::size_t take(std::size_t n) {
    if (at + n > b.size()) ok = false;
    const std::size_t from = at;
    at = ok ? at + n : b.size();
    return from;
  }
  unsigned u8() {
    const std::size_t i = take(1);
    return ok ? static_cast<unsigned char>(b[i]) : 0;
  }
  unsigned u16() {
    const std::size_t i = take(2);
    return ok ? (static_cast<unsigned char>(b[i]) << 8 | static_cast<unsigned char>(b[i + 1])) : 0;
  }
};

void append(std::string& list, const std::string& item) { list += (list.empty() ? "" : ",") + item; }

std::string hex16(unsigned v) {
  char text[8];
  std::snprintf(text, sizeof text, "%04x", v);
  return text;
}

// The 16-bit values of a field led by its length in lengthBytes bytes.
std::string list16(Reader& r, int lengthBytes) {
  // With a two-byte length, the bytes 00 04 13 01 13 02 give "1301,1302". An odd last byte is left
  // out of the list and stepped over.
  const std::size_t length = lengthBytes == 1 ? r.u8() : r.u16();
  const std::size_t end = r.at + length;
  std::string out;
  while (r.ok && r.at + 2 <= end) append(out, hex16(r.u16()));
  r.at = end;
  return out;
}

}  // namespace

std::optional<HelloFields> parseClientHello(const std::string& m) {
  Reader r{m};
  if (r.u8() != 1) return std::nullopt;
  r.take(3 + 2 + 32);  // length, legacy version, random
  r.take(r.u8());      // session id
  HelloFields f;
  f.bytes = m.size();
  f.suites = list16(r, 2);
  r.take(r.u8());  // compression methods
  const std::size_t extensionsEnd = r.u16() + r.at;
  while (r.ok && r.at + 4 <= extensionsEnd) {
    const unsigned type = r.u16();
    const std::size_t end = r.u16() + r.at;
    append(f.extensions, hex16(type));
    if (type == 0x002b) f.versions = list16(r, 1);
    if (type == 0x000a) f.groups = list16(r, 2);
    if (type == 0x000d) f.sigalgs = list16(r, 2);
    if (type == 0x0033) {
      r.u16();
      while (r.ok && r.at + 4 <= end) {
        const unsigned group = r.u16();
        const std::size_t size = r.u16();
        r.take(size);
        append(f.keyShares, hex16(group) + ":" + std::to_string(size));
      }
    }
    if (type == 0x0010) {
      r.u16();
      while (r.ok && r.at < end) {
        const std::size_t size = r.u8();
        const std::size_t from = r.take(size);
        if (r.ok) append(f.alpn, m.substr(from, size));
      }
    }
    if (type == 0x0000) {
      // Skips the two-byte list length and the one-byte name type; just the first name is read.
      r.take(3);
      const std::size_t size = r.u16();
      const std::size_t from = r.take(size);
      if (r.ok) f.serverName = m.substr(from, size);
    }
    r.at = end;
  }
  // Bytes left over fail the parse just as a short message does. A hello that stops after its
  // compression methods fails too, because the extensions length can't be read.
  if (!r.ok || r.at != m.size()) return std::nullopt;
  return f;
}

std::string helloLine(const HelloFields& h, std::size_t wireBytes) {
  return "hello bytes=" + std::to_string(wireBytes) + " message=" + std::to_string(h.bytes) + " versions=" + h.versions +
         " suites=" + h.suites + " groups=" + h.groups + " sigalgs=" + h.sigalgs + " keyshares=" + h.keyShares +
         " alpn=" + h.alpn + " sni=" + h.serverName + " extensions=" + h.extensions;
}

}  // namespace testkit
