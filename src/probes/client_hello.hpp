// What the report's TLS clients offer: the ClientHello of the core's own
// client (a Go program), as the Go release that built it writes it.
#pragma once

#include <openssl/ssl.h>

#include "base/failure.hpp"
#include "probes/go_profile.hpp"

// Offers, in Go's order, the cipher suites, groups (X25519MLKEM768 with its
// key share where the profile has it, X25519's share, then P-256, P-384,
// P-521), signature algorithms and extensions of the profile's Go client,
// nothing it lacks (no padding, session ticket, encrypt-then-MAC, PSK modes
// or post-handshake authentication) and no ALPN of its own; takes what that
// client takes: TLS 1.2 signatures with SHA-1, no renegotiation signal from
// the server needed, a Certificate message up to the profile's limit.
Result<void> offerAsTheCore(SSL_CTX* ctx, const GoProfile& profile);
