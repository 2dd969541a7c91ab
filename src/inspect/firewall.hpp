// Report section: packet-filter rules.
#pragma once

// Runs, in order, "iptables -t nat -S", "iptables -t mangle -S" and "ip6tables -S".
void firewall();
