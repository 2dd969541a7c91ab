/*
 * Prints the listening sockets through netstat, or from the raw socket tables when netstat isn't
 * installed.
 */
#include "inspect/ports.hpp"

#include "base/device.hpp"
#include "base/files.hpp"
#include "base/strings.hpp"
#include "report/indent.hpp"
#include "report/output.hpp"
#include "report/run.hpp"

std::string socketTablesReport(const std::vector<std::string>& tables) {
  std::string text;
  for (const std::string& path : tables) {
    Result<std::string> content = readFile(path);
    if (!content) continue;
    text += "  " + path + "\n" + indent(*content) + "\n";
  }
  return text;
}

void ports() {
  run("netstat", {"-ln"});
  // A netstat that is found but fails still ends here, without the tables.
  if (lookPath("netstat")) return;
  print(socketTablesReport(toStrings(device::kSocketTables)));
}
