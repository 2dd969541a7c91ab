// Environment splitting: every stored pair comes from a piece with "=", and
// the name holds neither "=" nor NUL.
#include <cstddef>
#include <cstdint>
#include <string>

#include "inspect/process_env.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto env = parseEnviron(in);
  for (const auto& [name, value] : env) {
    if (name.find('=') != std::string::npos || name.find('\0') != std::string::npos) __builtin_trap();
    if (value.find('\0') != std::string::npos) __builtin_trap();
    if (in.find(name + "=" + value) == std::string_view::npos) __builtin_trap();
  }
  return 0;
}
