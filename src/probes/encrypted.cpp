#include "probes/encrypted.hpp"

void encrypted() {}
