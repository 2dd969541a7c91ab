#include "probes/where.hpp"

void where() {}
