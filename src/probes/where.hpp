// Report section: where plain DNS queries on port 53 go.
#pragma once
void where();
