#include "inspect/ports.hpp"

void ports() {}
