#include "inspect/roots.hpp"

void roots() {}
