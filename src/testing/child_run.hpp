// Test helper: code run in a forked child, for what must not touch the test
// process itself (a lowered limit, a crash). Used only by the unit tests.
#pragma once

#include <functional>
#include <string>

struct ChildRun {
  std::string output;  // what the child wrote to standard output
  int status = -1;     // as waitpid gave it
};

// Forks; the child runs fn with its standard output on a pipe and exits with
// fn's result; an exception out of fn ends it (std::terminate, SIGABRT). A
// child that has not ended after 60 s is ended (SIGALRM).
ChildRun runInChild(const std::function<int()>& fn);

// How a child ended, for test messages: "exit status N" or "signal N".
std::string childEnd(int status);
