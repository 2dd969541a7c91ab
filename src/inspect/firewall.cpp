/*
 * Hands three rule-listing commands to run, one after another.
 */
#include "inspect/firewall.hpp"

#include "report/run.hpp"

void firewall() {
  run("iptables", {"-t", "nat", "-S"});
  run("iptables", {"-t", "mangle", "-S"});
  run("ip6tables", {"-S"});
}
