/*
 * Classifies the first record header a connection receives and turns the result into a failure
 * reason. The watch functions give OpenSSL a callback and the caller's FirstRecord; the first
 * incoming header replaces unseen there, and later headers are then ignored.
 */
#include "probes/first_record.hpp"

namespace {

constexpr int kAlert = 21;
constexpr int kHandshake = 22;

// OpenSSL's message callback: the first record header only.
void onMessage(int writing, int, int contentType, const void* data, std::size_t size, SSL*, void* arg) {
  auto* seen = static_cast<FirstRecord*>(arg);
  if (writing || contentType != SSL3_RT_HEADER || !seen || *seen != FirstRecord::unseen) return;
  *seen = firstRecordKind(static_cast<const unsigned char*>(data), size);
}

}  // namespace

FirstRecord firstRecordKind(const unsigned char* header, std::size_t size) {
  if (size < 5) return FirstRecord::other;
  if (std::string_view(reinterpret_cast<const char*>(header), 5) == "HTTP/") return FirstRecord::http;
  const int type = header[0];
  const unsigned version = static_cast<unsigned>(header[1]) << 8 | header[2];
  // Bytes 0x0f 0xff give version 0x0fff, still taken; 0x10 0x00 gives 0x1000, which is refused.
  if ((type != kAlert && type != kHandshake) || version >= 0x1000) return FirstRecord::other;
  return FirstRecord::tls;
}

void watchFirstRecord(SSL* ssl, FirstRecord* seen) {
  SSL_set_msg_callback(ssl, onMessage);
  SSL_set_msg_callback_arg(ssl, seen);
}

// Connections made from ctx share one seen, so only the first header among them is noted until it
// is unseen again.
void watchFirstRecords(SSL_CTX* ctx, FirstRecord* seen) {
  SSL_CTX_set_msg_callback(ctx, onMessage);
  SSL_CTX_set_msg_callback_arg(ctx, seen);
}

std::optional<std::string_view> notTlsReason(FirstRecord seen) {
  if (seen == FirstRecord::http || seen == FirstRecord::other) return "first record does not look like a TLS handshake";
  return std::nullopt;
}
