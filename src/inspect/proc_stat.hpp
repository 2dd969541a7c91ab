// The statistics line of a process, /proc/PID/stat.
#pragma once

#include <string_view>
#include <vector>

// The fields after the command name (which stands in parentheses and may
// itself hold spaces and parentheses), separated by runs of white space;
// none when there is no ")".
std::vector<std::string_view> statFields(std::string_view stat);

// True when the line shows a process that has ended but is not yet reaped:
// state Z (zombie) or X (dead).
bool hasEnded(std::string_view stat);
