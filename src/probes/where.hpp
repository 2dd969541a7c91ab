// Report section 7: where plain DNS queries on port 53 go.
#pragma once

#include <string>
#include <string_view>

#include "probes/ask.hpp"

// Warning appended to a successful row of the address where nothing should answer.
inline constexpr std::string_view kInterceptionWarning = "  <-- BURASI CEVAP VERİYORSA 53. PORT ELE GEÇİRİLİYOR";

// The report line (with its line feed) for one probe row and what ask returned.
std::string whereRow(std::string_view label, std::string_view address, const Result<AskReply>& outcome);

// Section body: asks the four resolvers, one line each.
void where();
