// Credential masking on any text: the text masked in pieces (of sizes drawn
// from the first byte) comes out exactly as the whole text masked at once;
// masking twice changes nothing more; and a text without any string comes
// back unchanged.
#include <cstddef>
#include <cstdint>
#include <string>

#include "inspect/config_mask.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  unsigned seed = data[0];
  std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string whole = maskCredentials(in);

  CredentialMasker masker;
  std::string pieces;
  for (std::size_t at = 0; at < in.size();) {
    seed = seed * 1103515245u + 12345u;
    std::size_t step = 1 + (seed >> 16) % 97;
    maskPiece(masker, in.substr(at, step), pieces);
    at += step;
  }
  maskEnd(masker, pieces);
  if (pieces != whole) __builtin_trap();

  if (maskCredentials(whole) != whole) __builtin_trap();
  if (in.find('"') == std::string_view::npos && whole != in) __builtin_trap();
  return 0;
}
