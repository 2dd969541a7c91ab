// Report section: the core's generated configuration, credentials masked.
#pragma once
void coreConfig();
