// Report section 2: where root certificates come from, and the system trust store.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "inspect/cert_pool.hpp"
#include "inspect/process_env.hpp"
#include "base/failure.hpp"

// Block 1: the certificate variables of this program's environment (unset or
// empty: no line).
std::string shellCertLines(const std::optional<std::string>& certFile, const std::optional<std::string>& certDir);

// Block 2, one process: its non-empty certificate variables, or the YOK line
// (and for "lumod" the explanatory line), or "bulunamadı" when absent.
std::string processCertLines(std::string_view name, const std::optional<ProcessEnv>& process);

// Block 3: a VAR line for each candidate that exists (directory with its entry
// count, unreadable file, or file size and PEM parse result), or the
// "hiçbiri yok" line when none exists.
std::string candidateLines(const std::vector<std::string>& candidates);

// Block 4: the certificate count of the store, or its failure.
std::string storeLine(const Result<CertPool>& store);

// Section body: the four blocks for this program's environment, the running
// xray and lumod, the candidate locations and the system trust store.
void roots();
