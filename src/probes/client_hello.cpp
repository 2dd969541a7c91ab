#include "probes/client_hello.hpp"

#include <openssl/err.h>

namespace {

// In the order offered. A group list without a "*" mark sends a key share
// for its first group only.
constexpr char kGroups[] = "X25519:P-256:P-521:P-384";
constexpr char kSignatureAlgorithms[] =
    "ecdsa_secp256r1_sha256:ecdsa_secp384r1_sha384:ecdsa_secp521r1_sha512:ed25519:"
    "rsa_pss_pss_sha256:rsa_pss_pss_sha384:rsa_pss_pss_sha512:"
    "rsa_pss_rsae_sha256:rsa_pss_rsae_sha384:rsa_pss_rsae_sha512:"
    "rsa_pkcs1_sha256:rsa_pkcs1_sha384:rsa_pkcs1_sha512:ecdsa_sha224:rsa_pkcs1_sha224";

}  // namespace

// The protocol versions are the library's: it is built without anything
// older than TLS 1.2 (tools/deps/build-openssl.sh), and a lower bound set here
// would also drop the renegotiation signal from the offered suites.
Result<void> offerAsTheCore(SSL_CTX* ctx) {
  if (SSL_CTX_set1_groups_list(ctx, kGroups) != 1 || SSL_CTX_set1_sigalgs_list(ctx, kSignatureAlgorithms) != 1) {
    ERR_clear_error();
    return failure("tls: cannot set what the client offers");
  }
  return {};
}
