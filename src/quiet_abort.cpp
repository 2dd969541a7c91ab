// What the static release files do when the C++ runtime gives up
// (std::terminate) or a library's assertion fails (nghttp2 keeps its
// assertions on): end at once, as the C library's and the runtime's own
// handlers do, but print nothing. Their handlers write a message to
// standard error, and with it link the C++ name demangler and glibc's
// wide-character printf (about 45 KB of the ARMv7 file) for messages the
// report never prints. Defining the runtime's handler variable and the C
// library's assertion function here keeps theirs out of the link.
#include <cstdlib>
#include <exception>

namespace {

[[noreturn]] void endQuietly() { std::abort(); }

}  // namespace

namespace __cxxabiv1 {
// NOLINTNEXTLINE: the C++ runtime's variable, defined here in its place
std::terminate_handler __terminate_handler = endQuietly;
}  // namespace __cxxabiv1

// NOLINTNEXTLINE: the C library's function, defined here in its place
extern "C" [[noreturn]] void __assert_fail(const char*, const char*, unsigned int, const char*) noexcept {
  std::abort();
}
