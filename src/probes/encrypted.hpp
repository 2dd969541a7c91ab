// Report section: reachability of the encrypted resolver over DoH and DoT.
#pragma once

#include <string>
#include <string_view>

#include "base/failure.hpp"

void encrypted();

// The line of the unverified DoT handshake, made after the verified one
// failed: the connection works, so the roots are missing or, when the
// verified one failed only on certificate validity times (clockOnly), the
// device's clock (deviceTime, "YYYY-MM-DD hh:mm UTC") is to blame; or the
// connection itself can't be made.
std::string unverifiedDotLine(const Result<std::string>& unverified, bool clockOnly, std::string_view deviceTime);
