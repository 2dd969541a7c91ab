// Report section: listening sockets.
#pragma once
void ports();
