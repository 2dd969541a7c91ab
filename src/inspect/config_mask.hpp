// Hiding the tunnel's credentials in the core's configuration before it goes
// into a report that is sent to other people.
#pragma once

#include <array>
#include <string>
#include <string_view>

// Members whose string values are credentials (user ids, passwords, keys).
inline constexpr std::array<std::string_view, 8> kCredentialMembers = {
    "id", "password", "privateKey", "secretKey", "preSharedKey", "seed", "shortId", "shortIds"};

// The text with the string value of every credential member, and every string
// inside an array value of one, replaced by "***". A lexical scan (strings,
// comments, brackets): every other byte stays as it is, in valid JSON or not.
std::string maskCredentials(std::string_view config);
