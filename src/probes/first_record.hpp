// What the first record a TLS client receives says of the server: a TLS
// server answers with a handshake or an alert record; anything else is not
// TLS, and plain HTTP (a captive portal, a proxy) is named as such.
#pragma once

#include <openssl/ssl.h>

#include <cstddef>
#include <optional>
#include <string_view>

enum class FirstRecord {
  unseen,  // no record header has arrived yet
  tls,     // a handshake or alert record of a TLS version
  http,    // "HTTP/": an HTTP server's answer
  other,   // bytes that are not a TLS record
};

// The kind of a connection's first record from its 5-byte header, by the
// core's rule: a handshake or alert type with a version below 0x1000.
FirstRecord firstRecordKind(const unsigned char* header, std::size_t size);

// From now on the first record header ssl receives is noted in seen, which
// must outlive the handshake and start as unseen. It replaces the context's
// message callback for this connection.
void watchFirstRecord(SSL* ssl, FirstRecord* seen);

// The same for every connection made from ctx.
void watchFirstRecords(SSL_CTX* ctx, FirstRecord* seen);

// Why a handshake whose first record was not TLS failed, in the core's words
// ("first record does not look like a TLS handshake"); nothing for unseen and
// tls.
std::optional<std::string_view> notTlsReason(FirstRecord seen);
