#include "testing/child_run.hpp"

#include <sys/wait.h>
#include <unistd.h>

ChildRun runInChild(const std::function<int()>& fn) {
  ChildRun run;
  int ends[2];
  if (::pipe(ends) != 0) return run;
  const pid_t child = ::fork();
  if (child == 0) {
    ::alarm(60);
    ::close(ends[0]);
    if (::dup2(ends[1], STDOUT_FILENO) < 0) ::_exit(125);
    ::close(ends[1]);
    // An exception fn lets out ends the child, as it would end the program
    // (and never reaches the test framework's frames copied into the child).
    auto call = [&]() noexcept { return fn(); };
    ::_exit(call());
  }
  ::close(ends[1]);
  char buf[4096];
  for (ssize_t n; (n = ::read(ends[0], buf, sizeof buf)) > 0;) run.output.append(buf, static_cast<std::size_t>(n));
  ::close(ends[0]);
  if (child > 0) ::waitpid(child, &run.status, 0);
  return run;
}

std::string childEnd(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(status);
}
