#include "inspect/core_config.hpp"

void coreConfig() {}
