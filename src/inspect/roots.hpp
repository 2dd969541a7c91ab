// Report section: where root certificates come from, and the system trust store.
#pragma once
void roots();
