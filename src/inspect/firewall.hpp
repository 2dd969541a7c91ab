// Report section: packet-filter rules.
#pragma once
void firewall();
