#include "probes/client_hello.hpp"

#include <openssl/err.h>

#include <cstdint>
#include <string>

namespace {

// Go's TLS 1.2 suites in its order of preference, those of the default set
// of some release (OpenSSL's names).
struct Suite {
  const char* name;
  bool chacha = false;          // ChaCha20-Poly1305: first without AES-GCM in hardware
  bool rsaKeyExchange = false;  // TLS_RSA_*
  bool tripleDes = false;
};
constexpr Suite kTls12Suites[] = {
    {"ECDHE-ECDSA-AES128-GCM-SHA256"},         {"ECDHE-RSA-AES128-GCM-SHA256"},
    {"ECDHE-ECDSA-AES256-GCM-SHA384"},         {"ECDHE-RSA-AES256-GCM-SHA384"},
    {"ECDHE-ECDSA-CHACHA20-POLY1305", true},   {"ECDHE-RSA-CHACHA20-POLY1305", true},
    {"ECDHE-ECDSA-AES128-SHA"},                {"ECDHE-RSA-AES128-SHA"},
    {"ECDHE-ECDSA-AES256-SHA"},                {"ECDHE-RSA-AES256-SHA"},
    {"AES128-GCM-SHA256", false, true},        {"AES256-GCM-SHA384", false, true},
    {"AES128-SHA", false, true},               {"AES256-SHA", false, true},
    {"ECDHE-RSA-DES-CBC3-SHA", false, false, true},
    {"DES-CBC3-SHA", false, true, true},
};
constexpr char kTls13WithAes[] = "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256";
constexpr char kTls13WithoutAes[] = "TLS_CHACHA20_POLY1305_SHA256:TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384";

// "*": a key share is sent for the group. Go 1.23 offers X25519Kyber768Draft00,
// a draft the library lacks, where Go 1.24 offers X25519MLKEM768: both send
// a 1216-byte share, and both profiles offer the latter.
constexpr char kGroupsHybrid[] = "*X25519MLKEM768:*X25519:P-256:P-384:P-521";
constexpr char kGroups[] = "X25519:P-256:P-384:P-521";
constexpr char kSignatureAlgorithms[] =
    "rsa_pss_rsae_sha256:ecdsa_secp256r1_sha256:ed25519:rsa_pss_rsae_sha384:rsa_pss_rsae_sha512:"
    "rsa_pkcs1_sha256:rsa_pkcs1_sha384:rsa_pkcs1_sha512:ecdsa_secp384r1_sha384:ecdsa_secp521r1_sha512:"
    "rsa_pkcs1_sha1:ecdsa_sha1";

// The extensions Go writes, in its order; each only when it applies
// (extended_master_secret from 1.21, ALPN when set, the cookie after a
// HelloRetryRequest that carries one).
constexpr std::uint16_t kExtensionsGo119[] = {0x0000, 0x0005, 0x000a, 0x000b, 0x000d, 0xff01,
                                              0x0017, 0x0010, 0x0012, 0x002b, 0x002c, 0x0033};
constexpr std::uint16_t kExtensionsGo123[] = {0x0000, 0x000b, 0xff01, 0x0017, 0x0012, 0x0005,
                                              0x000a, 0x000d, 0x0010, 0x002b, 0x002c, 0x0033};
constexpr unsigned kSignedCertificateTimestamp = 0x0012;

std::string tls12Suites(const GoProfile& profile) {
  std::string list;
  auto add = [&](const Suite& s) {
    if ((s.rsaKeyExchange && !profile.rsaKeyExchange) || (s.tripleDes && !profile.tripleDes)) return;
    list += (list.empty() ? "" : ":") + std::string(s.name);
  };
  if (!profile.aesGcmHardware)
    for (const Suite& s : kTls12Suites)
      if (s.chacha) add(s);
  for (const Suite& s : kTls12Suites)
    if (profile.aesGcmHardware || !s.chacha) add(s);
  return list;
}

// The client asks for certificate transparency timestamps with an empty
// extension and takes whatever comes back, as Go does (the library's own
// support for it is not built).
int addEmptyExtension(SSL*, unsigned int, unsigned int context, const unsigned char** out, std::size_t* length,
                      X509*, std::size_t, int*, void*) {
  if (!(context & SSL_EXT_CLIENT_HELLO)) return 0;
  *out = nullptr;
  *length = 0;
  return 1;
}
int ignoreExtension(SSL*, unsigned int, unsigned int, const unsigned char*, std::size_t, X509*, std::size_t, int*,
                    void*) {
  return 1;
}

// The library's rules for what is strong enough, with Go's exception: a TLS
// 1.2 signature with SHA-1 (the library never takes one in TLS 1.3).
// Certificates signed with SHA-1 stay refused, as by Go.
using SecurityRules = int (*)(const SSL*, const SSL_CTX*, int, int, int, void*, void*);

// The library's own rules, as a new context has them.
SecurityRules libraryRules(const SSL_CTX* fresh = nullptr) {
  static const SecurityRules rules = SSL_CTX_get_security_callback(fresh);
  return rules;
}

int rulesOfTheCore(const SSL* ssl, const SSL_CTX* ctx, int op, int bits, int nid, void* other, void* ex) {
  const bool signature = op == SSL_SECOP_SIGALG_SUPPORTED || op == SSL_SECOP_SIGALG_SHARED ||
                         op == SSL_SECOP_SIGALG_CHECK || op == SSL_SECOP_SIGALG_MASK;
  if (signature && nid == NID_sha1) return 1;
  return libraryRules()(ssl, ctx, op, bits, nid, other, ex);
}

}  // namespace

// The protocol versions are TLS 1.2 and 1.3: the library is built without
// anything older (tools/deps/build-openssl.sh), and prepareClientContext sets
// the lower bound.
Result<void> offerAsTheCore(SSL_CTX* ctx, const GoProfile& profile) {
  const std::uint16_t* order = profile.extensionsAsGo123 ? kExtensionsGo123 : kExtensionsGo119;
  const std::size_t orderLength = profile.extensionsAsGo123 ? std::size(kExtensionsGo123) : std::size(kExtensionsGo119);
  if (!libraryRules(ctx)) return failure("tls: cannot set what the client offers");
  SSL_CTX_set_security_callback(ctx, rulesOfTheCore);
  // Go's client pads nothing, asks for no session ticket or encrypt-then-MAC
  // (libcurl turns padding and post-handshake authentication on), resumes no
  // session, refuses renegotiation, and takes a server that does not signal
  // secure renegotiation; extended master secret only from Go 1.21.
  SSL_CTX_clear_options(ctx, SSL_OP_TLSEXT_PADDING | SSL_OP_NO_EXTENDED_MASTER_SECRET);
  SSL_CTX_set_options(ctx, SSL_OP_NO_TICKET | SSL_OP_NO_ENCRYPT_THEN_MAC | SSL_OP_NO_RENEGOTIATION |
                               SSL_OP_LEGACY_SERVER_CONNECT |
                               (profile.extendedMasterSecret ? 0 : SSL_OP_NO_EXTENDED_MASTER_SECRET));
  SSL_CTX_set_post_handshake_auth(ctx, 0);
  SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
  SSL_CTX_set_max_cert_list(ctx, profile.certificateMessageLimit);
  // Go asks for a stapled OCSP response and for certificate transparency
  // timestamps, and checks neither.
  if (SSL_CTX_set_cipher_list(ctx, tls12Suites(profile).c_str()) != 1 ||
      SSL_CTX_set_ciphersuites(ctx, profile.aesGcmHardware ? kTls13WithAes : kTls13WithoutAes) != 1 ||
      SSL_CTX_set1_groups_list(ctx, profile.hybridKeyShare ? kGroupsHybrid : kGroups) != 1 ||
      SSL_CTX_set1_sigalgs_list(ctx, kSignatureAlgorithms) != 1 ||
      SSL_CTX_set_tlsext_status_type(ctx, TLSEXT_STATUSTYPE_ocsp) != 1 ||
      SSL_CTX_add_custom_ext(ctx, kSignedCertificateTimestamp,
                             SSL_EXT_CLIENT_HELLO | SSL_EXT_TLS1_2_SERVER_HELLO | SSL_EXT_TLS1_3_CERTIFICATE,
                             addEmptyExtension, nullptr, nullptr, ignoreExtension, nullptr) != 1 ||
      SSL_CTX_set1_client_hello_order(ctx, order, orderLength) != 1) {
    ERR_clear_error();
    return failure("tls: cannot set what the client offers");
  }
  return {};
}
