// Descriptors that must not reach a program this one starts. Meant for a
// child between fork and exec: only async-signal-safe calls, nothing
// allocated, no more than a few hundred bytes of stack.
#pragma once

// Marks every open descriptor from lowest up close-on-exec, on any kernel:
// close_range with its CLOEXEC flag (Linux 5.11 on), else the list in
// /proc/self/fd, else every number below the descriptor limit.
void closeOnExecFrom(int lowest);

// The three ways, each alone; false when it could not be done that way.
bool closeRangeOnExec(int lowest);  // close_range(lowest, ~0U, CLOSE_RANGE_CLOEXEC)
bool markListedOnExec(int lowest);  // those /proc/self/fd lists
void markEachOnExec(int lowest);    // each number below the soft RLIMIT_NOFILE
