// What the report's TLS clients offer: the ClientHello of the core's own
// client (a Go program), which can verify none of the rest.
#pragma once

#include <openssl/ssl.h>

#include "base/failure.hpp"

// Offers the groups X25519, P-256, P-521 and P-384 with a single key share
// (X25519's), and the signature algorithms of ECDSA, Ed25519, RSA-PSS and
// RSA PKCS#1: no X448, no Ed448.
Result<void> offerAsTheCore(SSL_CTX* ctx);
