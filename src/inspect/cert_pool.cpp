// Certificate pool and PEM bundle parsing.
//
// PEM blocks are scanned here, not by OpenSSL's PEM reader, because the rule
// to follow is "skip what does not count and go on": OpenSSL's PEM_read_bio
// loop stops at the first block whose base64 is broken (hiding every good
// block after it), accepts the types "X509 CERTIFICATE" and "TRUSTED
// CERTIFICATE" as certificates and lets header lines through. The scanner
// below follows the usual PEM decoder rules (the one Go's encoding/pem
// implements): a block that is malformed in any way is passed over and the
// search resumes right after its BEGIN line. OpenSSL decodes the DER (d2i_X509).
#include "inspect/cert_pool.hpp"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
#include <optional>
#include <unordered_map>

#include "base/allocation_failures.hpp"
#include "inspect/openssl_start.hpp"

namespace {

// Every DER text seen this run and what it decoded to (nullptr: not a
// certificate). Kept until the program ends, never freed: freeing a real
// trust store's certificates at exit costs more than loading them.
struct DecodeCache {
  std::unordered_map<std::string, X509*> byDer;
};

// The certificate in der when it is exactly one X.509 certificate that
// OpenSSL decodes, with no trailing bytes and no extension that fails to
// decode; nullptr otherwise.
X509* decode(const std::string& der) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  if (!cert) {
    ERR_clear_error();
    return nullptr;
  }
  bool whole = p == reinterpret_cast<const unsigned char*>(der.data()) + der.size();
  bool valid = (X509_get_extension_flags(cert) & EXFLAG_INVALID) == 0;
  if (whole && valid) return cert;
  X509_free(cert);
  ERR_clear_error();
  return nullptr;
}

constexpr std::string_view kPemStart = "\n-----BEGIN ";
constexpr std::string_view kPemEnd = "\n-----END ";
constexpr std::string_view kPemEndOfLine = "-----";

std::string_view trimRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// One line of data (without its "\n" or "\r\n", trailing spaces and tabs
// trimmed) and the rest after it.
std::pair<std::string_view, std::string_view> getLine(std::string_view data) {
  std::size_t i = data.find('\n');
  std::size_t j;
  if (i == std::string_view::npos) {
    i = data.size();
    j = i;
  } else {
    j = i + 1;
    if (i > 0 && data[i - 1] == '\r') --i;
  }
  return {trimRight(data.substr(0, i)), data.substr(j)};
}

// What a character means inside base64 text: its value (0-63), white space
// that is skipped wherever it stands, padding, or anything else.
constexpr unsigned char kSkip = 64, kPad = 65, kBad = 66;
constexpr auto kBase64 = [] {
  std::array<unsigned char, 256> table{};
  table.fill(kBad);
  const std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t i = 0; i < alphabet.size(); ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<unsigned char>(i);
  for (char c : {' ', '\t', '\n', '\r'}) table[static_cast<unsigned char>(c)] = kSkip;
  table['='] = kPad;
  return table;
}();

// Standard padded base64; spaces, tabs, line feeds and carriage returns are
// ignored anywhere. Absent on any other character, a missing or misplaced
// "=", or data after the padding.
std::optional<std::string> base64Decode(std::string_view in) {
  std::string out(in.size() / 4 * 3 + 3, '\0');
  std::size_t o = 0;
  std::uint32_t acc = 0;
  int n = 0;  // sextets in the current quantum
  std::size_t i = 0;
  auto kind = [&](std::size_t at) { return kBase64[static_cast<unsigned char>(in[at])]; };
  auto skipBlank = [&] {
    while (i < in.size() && kind(i) == kSkip) ++i;
  };
  while (i < in.size()) {
    // Whole quanta of four sextets at once while no other character comes.
    while (n == 0 && i + 4 <= in.size()) {
      unsigned char a = kind(i), b = kind(i + 1), c = kind(i + 2), d = kind(i + 3);
      if ((a | b | c | d) >= 64) break;  // every other kind has that bit
      std::uint32_t q = std::uint32_t{a} << 18 | std::uint32_t{b} << 12 | std::uint32_t{c} << 6 | d;
      out[o++] = static_cast<char>(q >> 16);
      out[o++] = static_cast<char>((q >> 8) & 0xFF);
      out[o++] = static_cast<char>(q & 0xFF);
      i += 4;
    }
    if (i == in.size()) break;
    unsigned char v = kind(i++);
    if (v < 64) {
      acc = (acc << 6) | v;
      if (++n == 4) {
        out[o++] = static_cast<char>((acc >> 16) & 0xFF);
        out[o++] = static_cast<char>((acc >> 8) & 0xFF);
        out[o++] = static_cast<char>(acc & 0xFF);
        acc = 0;
        n = 0;
      }
      continue;
    }
    if (v == kSkip) continue;
    if (v == kBad) return std::nullopt;
    // Padding: only after two or three sextets; two of them need a second "=".
    if (n < 2) return std::nullopt;
    if (n == 2) {
      skipBlank();
      if (i == in.size() || in[i] != '=') return std::nullopt;
      ++i;
    }
    skipBlank();
    if (i != in.size()) return std::nullopt;
    if (n == 2) {
      out[o++] = static_cast<char>((acc >> 4) & 0xFF);
    } else {
      out[o++] = static_cast<char>((acc >> 10) & 0xFF);
      out[o++] = static_cast<char>((acc >> 2) & 0xFF);
    }
    out.resize(o);
    return out;
  }
  if (n != 0) return std::nullopt;  // an unfinished quantum without padding
  out.resize(o);
  return out;
}

// A decoded PEM block: its type, whether it had header lines, its content.
struct PemBlock {
  std::string type;
  bool hasHeaders;
  std::string bytes;
};

// The next well-formed PEM block in text and the text after it; absent when
// there is none. Malformed blocks are passed over.
std::optional<PemBlock> nextPemBlock(std::string_view& text) {
  std::string_view rest = text;
  for (;;) {
    if (rest.starts_with(kPemStart.substr(1))) {
      rest.remove_prefix(kPemStart.size() - 1);
    } else if (std::size_t at = rest.find(kPemStart); at != std::string_view::npos) {
      rest.remove_prefix(at + kPemStart.size());
    } else {
      text = {};
      return std::nullopt;
    }

    auto [typeLine, afterType] = getLine(rest);
    rest = afterType;
    if (!typeLine.ends_with(kPemEndOfLine)) continue;
    typeLine.remove_suffix(kPemEndOfLine.size());

    // Header lines: "key: value" lines right after the BEGIN line.
    bool hasHeaders = false;
    bool truncated = false;
    for (;;) {
      if (rest.empty()) {
        truncated = true;
        break;
      }
      auto [line, next] = getLine(rest);
      if (line.find(':') == std::string_view::npos) break;
      hasHeaders = true;
      rest = next;
    }
    if (truncated) {
      text = {};
      return std::nullopt;
    }

    std::size_t endIndex, endTrailerIndex;
    if (!hasHeaders && rest.starts_with(kPemEnd.substr(1))) {
      endIndex = 0;
      endTrailerIndex = kPemEnd.size() - 1;
    } else {
      endIndex = rest.find(kPemEnd);
      if (endIndex == std::string_view::npos) continue;
      endTrailerIndex = endIndex + kPemEnd.size();
    }

    // "-----END " must be followed by the same type and "-----", then only
    // spaces or tabs up to the end of the line.
    std::string_view endTrailer = rest.substr(endTrailerIndex);
    std::size_t endTrailerLen = typeLine.size() + kPemEndOfLine.size();
    if (endTrailer.size() < endTrailerLen) continue;
    std::string_view restOfEndLine = endTrailer.substr(endTrailerLen);
    endTrailer = endTrailer.substr(0, endTrailerLen);
    if (!endTrailer.starts_with(typeLine) || !endTrailer.ends_with(kPemEndOfLine)) continue;
    if (!getLine(restOfEndLine).first.empty()) continue;

    std::optional<std::string> bytes = base64Decode(rest.substr(0, endIndex));
    if (!bytes) continue;

    // The -1: an empty block may have matched "-----END " without its line feed.
    text = getLine(rest.substr(endIndex + kPemEnd.size() - 1)).second;
    return PemBlock{std::string(typeLine), hasHeaders, std::move(*bytes)};
  }
}

}  // namespace

X509* decodeCertificate(const std::string& der) {
  // What OpenSSL could not do for lack of memory says nothing of der.
  if (Result<void> started = startOpenSsl(); !started) {
    if (isMemoryFailure(started.error())) throw std::bad_alloc();
    return nullptr;
  }
  static DecodeCache& cache = *new DecodeCache;
  if (auto known = cache.byDer.find(der); known != cache.byDer.end()) return known->second;
  const std::uint64_t mark = allocationFailures();
  X509* cert = decode(der);
  if (!cert && openSslFailureIsMemory(mark)) throw std::bad_alloc();
  cache.byDer.emplace(der, cert);
  return cert;
}

namespace {

// Adds der, already decoded to cert, unless the same bytes are in the pool.
void addDecoded(CertPool& pool, std::string_view der, X509* cert) {
  if (std::find(pool.der.begin(), pool.der.end(), der) != pool.der.end()) return;
  pool.der.emplace_back(der);
  pool.decoded.push_back(cert);
  pool.store.reset();
}

// The lookup of a pool's store: its method data is the pool's certificates
// (a std::vector<X509*> of its own; the certificates belong to the decode
// cache). Asked for a subject, it adds every certificate of that subject to
// the store and answers with the first, as a lookup of a directory does.
int lookUpBySubject(X509_LOOKUP* lookup, X509_LOOKUP_TYPE type, const X509_NAME* name, X509_OBJECT* ret) {
  const auto* certs = reinterpret_cast<const std::vector<X509*>*>(X509_LOOKUP_get_method_data(lookup));
  X509_STORE* store = X509_LOOKUP_get_store(lookup);
  if (type != X509_LU_X509 || !certs || !store) return 0;
  X509* first = nullptr;
  for (X509* cert : *certs) {
    if (X509_NAME_cmp(X509_get_subject_name(cert), name) != 0) continue;
    if (!X509_STORE_add_cert(store, cert)) return 0;
    if (!first) first = cert;
  }
  // The answer borrows the store's reference, as the caller expects: it
  // takes a reference of its own.
  if (!first || !X509_OBJECT_set1_X509(ret, first)) return 0;
  X509_free(first);
  return 1;
}

void freeLookupData(X509_LOOKUP* lookup) {
  delete reinterpret_cast<std::vector<X509*>*>(X509_LOOKUP_get_method_data(lookup));
}

// One method for every pool; nullptr when it can't be made.
X509_LOOKUP_METHOD* poolLookupMethod() {
  static X509_LOOKUP_METHOD* const method = [] {
    X509_LOOKUP_METHOD* m = X509_LOOKUP_meth_new("lumo pool");
    if (m && (!X509_LOOKUP_meth_set_get_by_subject(m, lookUpBySubject) ||
              !X509_LOOKUP_meth_set_free(m, freeLookupData))) {
      X509_LOOKUP_meth_free(m);
      m = nullptr;
    }
    return m;
  }();
  return method;
}

}  // namespace

void addCertificate(CertPool& pool, const std::string& der) {
  addDecoded(pool, der, decodeCertificate(der));
}

void addCertificates(CertPool& pool, const CertPool& from) {
  for (std::size_t i = 0; i < from.der.size(); ++i) addDecoded(pool, from.der[i], from.decoded[i]);
}

bool appendPem(CertPool& pool, std::string_view text) {
  bool ok = false;
  while (std::optional<PemBlock> block = nextPemBlock(text)) {
    if (block->type != "CERTIFICATE" || block->hasHeaders) continue;
    X509* cert = decodeCertificate(block->bytes);
    if (!cert) continue;
    addDecoded(pool, block->bytes, cert);
    ok = true;
  }
  return ok;
}

X509_STORE* poolStore(const CertPool& pool) {
  if (pool.store) return pool.store.get();
  std::shared_ptr<X509_STORE> store(X509_STORE_new(), X509_STORE_free);
  if (!store) return nullptr;
  // Every certificate of the pool is an anchor, whether self-signed or not.
  X509_STORE_set_flags(store.get(), X509_V_FLAG_PARTIAL_CHAIN);
  // The certificates reach the store through a lookup, by subject, when a
  // verification asks for one: nothing is sorted for the roots no chain
  // names (X509_STORE_add_cert sorts the whole store for every certificate).
  auto* certs = new (std::nothrow) std::vector<X509*>();
  if (!certs) return nullptr;
  for (X509* cert : pool.decoded) {
    if (cert) certs->push_back(cert);
  }
  X509_LOOKUP* lookup = poolLookupMethod() ? X509_STORE_add_lookup(store.get(), poolLookupMethod()) : nullptr;
  if (!lookup || !X509_LOOKUP_set_method_data(lookup, reinterpret_cast<char*>(certs))) {
    delete certs;
    ERR_clear_error();
    return nullptr;
  }
  ERR_clear_error();
  pool.store = std::move(store);
  return pool.store.get();
}
