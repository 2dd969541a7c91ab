// Report section: listening sockets.
#pragma once

#include <string>
#include <vector>

// For each table that can be read: its path, then its content indented.
// Tables that can't be read are left out without a word.
std::string socketTablesReport(const std::vector<std::string>& tables);

// Runs "netstat -ln"; when netstat is not in the search path, the raw tables follow.
void ports();
