// Credential masking on any text: masking twice changes nothing more, and a
// text without any credential member name comes back unchanged.
#include <cstddef>
#include <cstdint>
#include <string>

#include "inspect/config_mask.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string once = maskCredentials(in);
  if (maskCredentials(once) != once) __builtin_trap();
  bool named = false;
  for (std::string_view name : kCredentialMembers) named = named || in.find("\"" + std::string(name)) != std::string_view::npos;
  if (!named && once != in) __builtin_trap();
  return 0;
}
