// Whether this process may open more sockets now: what a library that opens
// them out of our sight (a name lookup on a thread of its own) would meet.
#pragma once

#include "base/failure.hpp"

// Success when count more sockets (up to 16) can be open at once now;
// otherwise the failure of the first that could not (EMFILE at the process's
// descriptor limit). Finds out with local sockets, closed again at once.
Result<void> socketsAvailable(int count);
