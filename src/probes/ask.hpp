// One plain DNS query over UDP: the query message and a timed exchange.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/failure.hpp"

// The query message for an address record (type A, class IN) of name: header
// 0x1234 / 0x0100 with one question, the name split at every "." (empty
// pieces included) into length-prefixed pieces and a zero byte.
std::string dnsQuery(std::string_view name);

// What a reply told: the milliseconds from opening the socket to the reply
// (rounded toward zero) and the answer count in bytes 6 and 7.
struct AskReply {
  std::int64_t millis;
  std::uint16_t answers;
};

// The answer count of a reply: byte 6 × 256 + byte 7; nothing else in it is
// looked at. A reply under 8 bytes is the failure "kısa cevap".
Result<std::uint16_t> replyAnswers(std::string_view reply);

// Sends dnsQuery(name) to address ("IPv4:port") on a connected UDP socket and
// waits for one reply: 5 seconds to open the socket, then a deadline 5 seconds
// ahead for sending and receiving; the reply is read by replyAnswers.
Result<AskReply> ask(std::string_view address, std::string_view name);
