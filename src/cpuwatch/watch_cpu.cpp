#include "cpuwatch/watch_cpu.hpp"

void watchCPU(const std::vector<std::string>&) {}
