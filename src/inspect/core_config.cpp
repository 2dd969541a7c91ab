#include "inspect/core_config.hpp"

#include "base/device.hpp"
#include "base/files.hpp"
#include "base/strings.hpp"
#include "inspect/config_mask.hpp"
#include "report/indent.hpp"
#include "report/output.hpp"

std::string coreConfigReport(const std::vector<std::string>& candidates) {
  for (const std::string& path : candidates) {
    // Shown only when reached without a symbolic link at the end and with one
    // name: /tmp is writable by others, who must not point the report at a
    // file of their choice.
    Result<std::string> content = readFile(path, {.followLink = false, .singleLink = true});
    if (!content) continue;
    return "  " + path + " (" + std::to_string(content->size()) + " bayt)\n" +
           indent(maskCredentials(*content)) + "\n";
  }
  return "  üretilmiş çekirdek yapılandırması bulunamadı\n";
}

void coreConfig() { print(coreConfigReport(toStrings(device::kCoreConfigs))); }
