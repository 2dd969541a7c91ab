// Which Go client the core is: read from the core's own executable, as
// section 1 finds it, so that section 3 offers and accepts what the core does.
#pragma once

#include <string>
#include <vector>

#include "probes/go_profile.hpp"

// The profile of the first candidate that is a Go executable: its version,
// its DefaultGODEBUG build setting and its GOARCH (this program's own when it
// records none). With no Go executable among them, the newest profile.
GoProfile coreProfileFrom(const std::vector<std::string>& candidates);

// coreProfileFrom the device's core executables.
GoProfile coreProfile();
