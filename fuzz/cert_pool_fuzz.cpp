// PEM bundle parsing into a certificate pool. Properties: the pool holds no
// duplicates; every stored DER decodes with d2i_X509 to its last byte; its
// base64 stands in the input (white space removed; the last character before
// padding may differ in its unused bits); the result is true
// exactly when something decoded, so from an empty pool: iff the pool is not
// empty; reading the same text again adds nothing and gives the same result;
// a pool that already holds certificates keeps them first and in order.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "inspect/cert_pool.hpp"

namespace {

bool decodesWhole(const std::string& der) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
  if (!cert) return false;
  bool whole = p == reinterpret_cast<const unsigned char*>(der.data()) + der.size();
  X509_free(cert);
  return whole;
}

std::string base64(const std::string& der) {
  std::string out(4 * ((der.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(der.data()), static_cast<int>(der.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  CertPool pool;
  bool ok = appendPem(pool, in);
  if (ok != !pool.der.empty()) __builtin_trap();

  std::string compact;  // the input without the white space the scanner skips
  for (char c : in)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') compact.push_back(c);
  std::set<std::string> seen;
  for (const std::string& der : pool.der) {
    if (!seen.insert(der).second) __builtin_trap();  // a duplicate
    if (!decodesWhole(der)) __builtin_trap();
    // The unused low bits of a last, padded quantum need not be zero (as in
    // Go's encoding/pem): only the characters before it must match exactly.
    std::string exact = base64(der);
    exact.resize(exact.size() - (der.size() % 3 == 1 ? 3 : der.size() % 3 == 2 ? 2 : 0));
    if (compact.find(exact) == std::string::npos) __builtin_trap();
  }

  CertPool again = pool;
  if (appendPem(again, in) != ok || again.der != pool.der) __builtin_trap();

  // On top of a pool that already holds the first certificate found.
  if (!pool.der.empty()) {
    CertPool held;
    addCertificate(held, pool.der.front());
    addCertificate(held, pool.der.front());
    if (held.der.size() != 1) __builtin_trap();
    if (!appendPem(held, in) || held.der != pool.der) __builtin_trap();
  }
  return 0;
}
