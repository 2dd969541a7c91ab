#include "inspect/cert_file.hpp"

#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "base/device.hpp"
#include "base/files.hpp"

namespace {

// The files parsed this run, by identity and by content (two copies of one
// bundle, as a device often has, are parsed once). Kept until the program
// ends, never freed.
struct ParsedFiles {
  std::map<FileIdentity, const CertFile*> byIdentity;
  std::unordered_map<std::string, const CertFile*> byContent;
};

ParsedFiles& parsedFiles() {
  static ParsedFiles& files = *new ParsedFiles;
  return files;
}

}  // namespace

Result<const CertFile*> certFile(const std::string& path) {
  Result<OpenedFile> opened = openRegularFile(path, {.maxSize = device::kMaxCertificateFile});
  if (!opened) return failure(opened.error());
  ParsedFiles& files = parsedFiles();
  if (auto known = files.byIdentity.find(opened->identity); known != files.byIdentity.end()) return known->second;
  Result<std::string> content = readOpenedFile(*opened, path, device::kMaxCertificateFile);
  if (!content) return failure(content.error());
  auto same = files.byContent.find(*content);
  if (same == files.byContent.end()) {
    // Parsed whole before it is kept: when memory runs out on the way (ours
    // or OpenSSL's, see decodeCertificate), no half-made entry or "not
    // parsed" stays behind for the next reader.
    auto file = std::make_unique<CertFile>();
    file->size = content->size();
    file->parsed = appendPem(file->pool, *content);
    same = files.byContent.emplace(std::move(*content), file.get()).first;
    file.release();  // kept until the program ends
  }
  // A file that changed while it was read is kept under what it was at opening: the
  // next reader, seeing another identity, reads it again.
  return files.byIdentity.emplace(opened->identity, same->second).first->second;
}
