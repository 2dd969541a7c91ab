#include "inspect/firewall.hpp"

void firewall() {}
