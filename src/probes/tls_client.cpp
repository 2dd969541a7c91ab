#include "probes/tls_client.hpp"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <cstdint>
#include <cstring>

#include "probes/client_hello.hpp"

namespace {

// Where a connection keeps its ValidityNote, when it has one.
int noteSlot() {
  static const int slot = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return slot;
}

// Where a context notes that its client parses negative serial numbers (any
// value set: it does; Go before 1.23).
int negativeSerialsSlot() {
  static const int slot = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return slot;
}

// Whether the client of the connection being verified parses negative serial numbers.
bool takesNegativeSerials(const SSL* ssl) {
  return ssl && negativeSerialsSlot() >= 0 && SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), negativeSerialsSlot());
}
bool takesNegativeSerials(X509_STORE_CTX* store) {
  return takesNegativeSerials(
      static_cast<const SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx())));
}

// Whether Go's crypto/x509 parses the certificate's serial number: from 1.23
// (x509negativeserial) not when it is below zero.
bool serialParsedByTheCore(X509* cert, bool negativeSerials) {
  return negativeSerials || ASN1_STRING_type(X509_get0_serialNumber(cert)) != V_ASN1_NEG_INTEGER;
}

bool isAddressLiteral(const std::string& name) {
  unsigned char buf[sizeof(in6_addr)];
  return inet_pton(AF_INET, name.c_str(), buf) == 1 || inet_pton(AF_INET6, name.c_str(), buf) == 1;
}

// Whether Go's crypto/x509 can use the certificate's key: RSA (PKCS #1 key
// form only), ECDSA on its four NIST curves, Ed25519. Go does not parse other
// curves at all and cannot verify with other key types.
bool keyUsableByTheCore(X509* cert) {
  EVP_PKEY* key = X509_get0_pubkey(cert);
  if (!key) return false;
  switch (EVP_PKEY_get_base_id(key)) {
    case EVP_PKEY_RSA:
    case EVP_PKEY_ED25519:
      return true;
    case EVP_PKEY_EC: {
      char curve[64] = "";  // none: explicit parameters, which Go refuses
      if (EVP_PKEY_get_group_name(key, curve, sizeof curve, nullptr) != 1) return false;
      const int nid = OBJ_sn2nid(curve);
      return nid == NID_secp224r1 || nid == NID_X9_62_prime256v1 || nid == NID_secp384r1 || nid == NID_secp521r1;
    }
    default:
      return false;
  }
}

// Whether Go's crypto/x509 parses the certificate's key: an elliptic-curve key
// only on the four NIST curves; any other key parses (an unknown type as none).
bool keyParsedByTheCore(X509* cert) {
  EVP_PKEY* key = X509_get0_pubkey(cert);
  return !key || EVP_PKEY_get_base_id(key) != EVP_PKEY_EC || keyUsableByTheCore(cert);
}

// Why Go's client, verifying or not (InsecureSkipVerify), refuses the chain a
// server sent (its own certificate first): it parses every certificate (the
// serial number before the key) and needs a key it can use in the first.
// Empty: it takes it. Allocates nothing (a verification callback calls it).
std::string_view refusalWithoutVerification(STACK_OF(X509)* chain, bool negativeSerials) {
  for (int i = 0; i < sk_X509_num(chain); ++i) {
    if (!serialParsedByTheCore(sk_X509_value(chain, i), negativeSerials))
      return "failed to parse certificate from server: x509: negative serial number";
    if (!keyParsedByTheCore(sk_X509_value(chain, i)))
      return "failed to parse certificate from server: x509: unsupported elliptic curve";
  }
  if (sk_X509_num(chain) > 0 && !keyUsableByTheCore(sk_X509_value(chain, 0)))
    return "server's certificate contains an unsupported type of public key";
  return "";
}

// Verification of a context without roots: only what Go's client checks
// without verifying (refusalWithoutVerification).
int readAsTheCore(X509_STORE_CTX* store, void*) {
  if (refusalWithoutVerification(X509_STORE_CTX_get0_untrusted(store), takesNegativeSerials(store)).empty())
    return 1;
  X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
  return 0;
}

// Whether the certificate carries a DNS name or an IP address among its
// subject alternative names, the only names Go matches a server name with.
bool namesAnyHost(X509* cert) {
  auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
  bool found = false;
  for (int i = 0; names && i < sk_GENERAL_NAME_num(names) && !found; ++i) {
    const int type = sk_GENERAL_NAME_value(names, i)->type;
    found = type == GEN_DNS || type == GEN_IPADD;
  }
  GENERAL_NAMES_free(names);
  return found;
}

// Go's rule for extended key usage, for each certificate of the chain: none
// at all, any, or server authentication. Go never looks at the key usage
// bits or Netscape's certificate type, which OpenSSL's purpose check also
// weighs.
bool usableForServers(X509* cert) {
  if (!(X509_get_extension_flags(cert) & EXFLAG_XKUSAGE)) return true;
  return (X509_get_extended_key_usage(cert) & (XKU_SSL_SERVER | XKU_ANYEKU)) != 0;
}

// Whether Go's crypto/x509 verifies a signature made the way cert's was:
// RSA PKCS #1 v1.5 and ECDSA with SHA-256, SHA-384 or SHA-512, RSA-PSS with
// one of those for the message and MGF1 and a salt as long as its output,
// Ed25519. SHA-1 Go refuses as insecure; SHA-224 and the rest it does not
// implement.
bool signatureVerifiableByTheCore(X509* cert) {
  int digest = NID_undef, key = NID_undef;
  std::uint32_t flags = 0;
  if (X509_get_signature_info(cert, &digest, &key, nullptr, &flags) != 1) return false;
  if (key == NID_ED25519) return true;
  const bool sha2 = digest == NID_sha256 || digest == NID_sha384 || digest == NID_sha512;
  if (key == NID_rsassaPss) return sha2 && (flags & X509_SIG_INFO_TLS);
  return sha2 && (key == NID_rsaEncryption || key == NID_X9_62_id_ecPublicKey);
}

// Go's rule for a certificate that signs another (CheckSignatureFrom, and for
// an intermediate isValid): basic constraints that make it a CA; only a root
// older than version 3 may do without them.
bool maySignForTheCore(X509* cert, bool root) {
  const std::uint32_t flags = X509_get_extension_flags(cert);
  if (flags & EXFLAG_BCONS) return (flags & EXFLAG_CA) != 0;
  return root && X509_get_version(cert) < X509_VERSION_3;
}

// An address as Go's net.IP compares it: an IPv4-mapped IPv6 address is the
// IPv4 address itself. Empty when bytes are no address.
std::string comparableAddress(const unsigned char* bytes, std::size_t size) {
  static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (size == 16 && std::memcmp(bytes, kMapped, sizeof kMapped) == 0) return std::string(bytes + 12, bytes + 16);
  if (size != 4 && size != 16) return "";
  return std::string(bytes, bytes + size);
}

// Whether the server certificate carries the address the connection asks
// for in a form only Go takes for it: the IPv4 address as an IPv4-mapped IPv6
// address, or the other way round (OpenSSL compares the bytes).
bool namesAddressAsTheCore(X509* cert, const X509_VERIFY_PARAM* param) {
  char* asked = X509_VERIFY_PARAM_get1_ip_asc(const_cast<X509_VERIFY_PARAM*>(param));
  if (!asked) return false;
  unsigned char bytes[sizeof(in6_addr)];
  std::string want;
  if (inet_pton(AF_INET, asked, bytes) == 1) want = comparableAddress(bytes, 4);
  else if (inet_pton(AF_INET6, asked, bytes) == 1) want = comparableAddress(bytes, 16);
  OPENSSL_free(asked);
  auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
  bool found = false;
  for (int i = 0; names && i < sk_GENERAL_NAME_num(names) && !found && !want.empty(); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
    if (name->type != GEN_IPADD) continue;
    found = comparableAddress(ASN1_STRING_get0_data(name->d.iPAddress),
                              static_cast<std::size_t>(ASN1_STRING_length(name->d.iPAddress))) == want;
  }
  GENERAL_NAMES_free(names);
  return found;
}

bool isValidityTimeError(int err) { return err == X509_V_ERR_CERT_NOT_YET_VALID || err == X509_V_ERR_CERT_HAS_EXPIRED; }

// OpenSSL's verification with what Go checks beyond it. Called for each
// certificate of the chain that passed (ok 1) and for each error (ok 0).
// libcurl's own host check falls back to the common name when a certificate
// has no DNS name or IP address; the check at depth 0 refuses such a
// certificate whichever host was asked for, as Go does.
int verifyAsTheCore(int ok, X509_STORE_CTX* store) {
  X509* cert = X509_STORE_CTX_get_current_cert(store);
  const int depth = X509_STORE_CTX_get_error_depth(store);
  if (ok) {
    // The top of the chain is the root, one of the trusted certificates;
    // Go never checks its own signature.
    const int top = sk_X509_num(X509_STORE_CTX_get0_chain(store)) - 1;
    // A certificate Go cannot parse: sent by the server, it ends the
    // handshake (unusableCertificates names it); among the roots, Go's pool
    // never held it.
    if (cert && !serialParsedByTheCore(cert, takesNegativeSerials(store))) {
      X509_STORE_CTX_set_error(store, depth == top ? X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY
                                                   : X509_V_ERR_APPLICATION_VERIFICATION);
      return 0;
    }
    // Go refuses a certificate the server sends with an elliptic-curve key on
    // a curve it does not know as soon as it parses it; any other key it
    // cannot use makes a root or an intermediate no authority to it.
    if (cert && !keyUsableByTheCore(cert)) {
      const EVP_PKEY* key = X509_get0_pubkey(cert);
      const bool unparsed = key && EVP_PKEY_get_base_id(key) == EVP_PKEY_EC && depth < top;
      X509_STORE_CTX_set_error(store, depth > 0 && !unparsed ? X509_V_ERR_INVALID_CA
                                                             : X509_V_ERR_UNSUPPORTED_SIGNATURE_ALGORITHM);
      return 0;
    }
    if (cert && depth < top && !signatureVerifiableByTheCore(cert)) {
      X509_STORE_CTX_set_error(store, X509_V_ERR_UNSUPPORTED_SIGNATURE_ALGORITHM);
      return 0;
    }
    if (cert && depth > 0 && !maySignForTheCore(cert, depth == top)) {
      X509_STORE_CTX_set_error(store, X509_V_ERR_INVALID_CA);
      return 0;
    }
    if (cert && !usableForServers(cert)) {
      X509_STORE_CTX_set_error(store, X509_V_ERR_INVALID_PURPOSE);
      return 0;
    }
    if (cert && depth == 0 && !namesAnyHost(cert)) {
      X509_STORE_CTX_set_error(store, X509_V_ERR_HOSTNAME_MISMATCH);
      return 0;
    }
    return 1;
  }
  // An error let pass leaves no trace in the connection's verification
  // result, which libcurl checks once more after the handshake.
  const int err = X509_STORE_CTX_get_error(store);
  if (err == X509_V_ERR_IP_ADDRESS_MISMATCH && cert && depth == 0 &&
      namesAddressAsTheCore(cert, X509_STORE_CTX_get0_param(store))) {
    X509_STORE_CTX_set_error(store, X509_V_OK);
    return 1;
  }
  if (err == X509_V_ERR_INVALID_PURPOSE && cert && usableForServers(cert)) {
    X509_STORE_CTX_set_error(store, X509_V_OK);
    return 1;
  }
  if (!isValidityTimeError(err)) return 0;
  auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  auto* note = ssl ? static_cast<ValidityNote*>(SSL_get_ex_data(ssl, noteSlot())) : nullptr;
  if (!note) return 0;
  if (note->firstError == X509_V_OK) note->firstError = err;
  if (depth == 0) note->serverCertificate = true;
  X509_STORE_CTX_set_error(store, X509_V_OK);
  return 1;
}

}  // namespace

unsigned long failureReason() { return ERR_peek_error(); }

Failure libraryFailure(std::string_view what) {
  const unsigned long e = failureReason();
  const char* reason = e != 0 ? ERR_reason_error_string(e) : nullptr;
  ERR_clear_error();
  std::string text(what);
  if (reason) text += std::string(": ") + reason;
  return Failure{std::move(text)};
}

Result<void> prepareClientContext(SSL_CTX* ctx, const CertPool* roots, const GoProfile& profile) {
  // The library's default, whatever a configuration file says: the level
  // at which Go's choices from 1.24 (RSA from 1024 bits) hold, or none for
  // an older Go, which takes smaller RSA keys. SHA-1 certificate signatures
  // verifyAsTheCore refuses; offerAsTheCore lets SHA-1 handshake signatures
  // pass.
  SSL_CTX_set_security_level(ctx, profile.rsaUnder1024 ? 0 : 1);
  // TLS 1.2 at least, as Go's client since 1.18: at level 0 the library
  // would otherwise signal secure renegotiation with the suite TLS 1.0 needs
  // rather than the extension Go sends.
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  if (Result<void> offered = offerAsTheCore(ctx, profile); !offered) return offered;
  if (profile.negativeSerials &&
      (negativeSerialsSlot() < 0 || SSL_CTX_set_ex_data(ctx, negativeSerialsSlot(), ctx) != 1))
    return failure(libraryFailure("tls: cannot create a context"));
  if (!roots) {
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_cert_verify_callback(ctx, readAsTheCore, nullptr);
    return {};
  }
  X509_STORE* store = poolStore(*roots);
  if (!store) return failure("tls: cannot create a certificate store");
  SSL_CTX_set1_cert_store(ctx, store);  // shared: one more reference
  X509_VERIFY_PARAM_set_hostflags(SSL_CTX_get0_param(ctx),
                                  X509_CHECK_FLAG_NEVER_CHECK_SUBJECT | X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  // A chain whose policy constraints no certificate's policies meet fails,
  // as in Go (1.24 validates policies; before, such a constraint, critical
  // as it must be, was an extension it refused outright).
  X509_VERIFY_PARAM_set_flags(SSL_CTX_get0_param(ctx), X509_V_FLAG_POLICY_CHECK);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, verifyAsTheCore);
  return {};
}

Result<SSL_CTX*> newClientContext(const CertPool* roots, const GoProfile& profile) {
  ERR_clear_error();
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  if (!ctx) return failure(libraryFailure("tls: cannot create a context"));
  if (Result<void> ready = prepareClientContext(ctx, roots, profile); !ready) {
    SSL_CTX_free(ctx);
    return failure(ready.error());
  }
  return ctx;
}

std::string unusableCertificates(SSL* ssl) {
  if (SSL_get_verify_result(ssl) != X509_V_ERR_APPLICATION_VERIFICATION) return "";
  return std::string(refusalWithoutVerification(SSL_get_peer_cert_chain(ssl), takesNegativeSerials(ssl)));
}

Result<void> expectServerName(SSL* ssl, const std::string& serverName) {
  const bool isAddress = isAddressLiteral(serverName);
  if (!isAddress && SSL_set_tlsext_host_name(ssl, serverName.c_str()) != 1)
    return failure(libraryFailure("tls: cannot set the server name"));
  if (SSL_get_verify_mode(ssl) == SSL_VERIFY_NONE) return {};
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  const int set = isAddress ? X509_VERIFY_PARAM_set1_ip_asc(param, serverName.c_str())
                            : X509_VERIFY_PARAM_set1_host(param, serverName.c_str(), serverName.size());
  if (set != 1) return failure(libraryFailure("tls: cannot set the server name"));
  return {};
}

Result<void> noteValidityErrors(SSL* ssl, ValidityNote* note) {
  if (noteSlot() < 0 || SSL_set_ex_data(ssl, noteSlot(), note) != 1)
    return failure(libraryFailure("tls: cannot create a connection"));
  return {};
}
