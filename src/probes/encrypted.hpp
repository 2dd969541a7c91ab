// Report section: reachability of the encrypted resolver over DoH and DoT.
#pragma once
void encrypted();
