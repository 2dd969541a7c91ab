#include "inspect/cert_file.hpp"

#include <map>
#include <memory>

#include "base/device.hpp"
#include "base/files.hpp"

namespace {

std::map<FileIdentity, std::unique_ptr<const CertFile>>& parsedFiles() {
  static const bool started = (startCertificateLibrary(), true);
  (void)started;
  static std::map<FileIdentity, std::unique_ptr<const CertFile>> files;
  return files;
}

}  // namespace

Result<const CertFile*> certFile(const std::string& path) {
  Result<OpenedFile> opened = openRegularFile(path, {.maxSize = device::kMaxCertificateFile});
  if (!opened) return failure(opened.error());
  auto& files = parsedFiles();
  if (auto known = files.find(opened->identity); known != files.end()) return known->second.get();
  Result<std::string> content = readOpenedFile(*opened, path, device::kMaxCertificateFile);
  if (!content) return failure(content.error());
  auto file = std::make_unique<CertFile>();
  file->size = content->size();
  file->parsed = appendPem(file->pool, *content);
  // A file that changed while it was read is kept under what it was at opening: the
  // next reader, seeing another identity, reads it again.
  return files.emplace(opened->identity, std::move(file)).first->second.get();
}
