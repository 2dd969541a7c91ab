// The handler std::terminate calls, for the static release files: it ends
// the program at once, as the C++ runtime's own does, but prints nothing.
// The runtime's own (__gnu_cxx::__verbose_terminate_handler) writes the
// exception's type to standard error and so links the C++ name demangler
// (about 30 KB of the ARMv7 file) for a message the report never prints.
// Defining the variable that holds the handler keeps the runtime's default,
// and with it the demangler, out of the link.
#include <cstdlib>
#include <exception>

namespace {

[[noreturn]] void endQuietly() { std::abort(); }

}  // namespace

namespace __cxxabiv1 {
// NOLINTNEXTLINE: the C++ runtime's variable, defined here in its place
std::terminate_handler __terminate_handler = endQuietly;
}  // namespace __cxxabiv1
