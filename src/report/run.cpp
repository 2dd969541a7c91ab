#include "report/run.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <new>

#include "base/close_on_exec.hpp"
#include "base/environment.hpp"
#include "base/strings.hpp"
#include "base/unique_fd.hpp"
#include "report/indent.hpp"
#include "report/output.hpp"

namespace {

bool isExecutableFile(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) != 0;
}

std::string notFound(std::string_view name) {
  return "exec: \"" + std::string(name) + "\": executable file not found in $PATH";
}

// Appends what fd gives until its end, read straight into the string (the
// stack may be small); false when memory for more ran out first.
bool readAll(int fd, std::string& into) {
  constexpr std::size_t kChunk = 16384;
  for (;;) {
    const std::size_t have = into.size();
    try {
      into.resize(have + kChunk);
    } catch (const std::bad_alloc&) {
      return false;
    }
    ssize_t n = ::read(fd, into.data() + have, kChunk);
    into.resize(have + static_cast<std::size_t>(n > 0 ? n : 0));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return true;
  }
}

std::string signalName(int sig) {
  const char* name = ::strsignal(sig);
  std::string text = name ? name : "signal " + std::to_string(sig);
  if (!text.empty()) text[0] = lowerAscii(text[0]);
  return text;
}

// In a child about to exec: fd as descriptor target, kept open across the
// exec. Async-signal-safe.
void placeForExec(int fd, int target) {
  if (fd == target) {
    ::fcntl(fd, F_SETFD, 0);  // dup2 onto itself would leave close-on-exec set
  } else {
    ::dup2(fd, target);
  }
}

// In a child about to exec: the signals this program ignores (SIGPIPE,
// SIGXFSZ) back to their defaults, since an ignored signal stays ignored
// across exec. Async-signal-safe.
void defaultSignalsForExec() {
  struct sigaction action{};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGPIPE, SIGXFSZ}) ::sigaction(sig, &action, nullptr);
}

// A pipe whose two ends are closed on exec.
struct Pipe {
  UniqueFd read, write;
};
Result<Pipe> makePipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return systemFailure("pipe", errno);
  return Pipe{UniqueFd(ends[0]), UniqueFd(ends[1])};
}

}  // namespace

Result<std::string> lookPath(std::string_view name, std::string_view pathList) {
  if (name.find('/') != std::string_view::npos) {
    std::string path(name);
    if (isExecutableFile(path)) return path;
    return failure("exec: \"" + path + "\": not an executable file");
  }
  if (name.empty()) return failure(notFound(name));
  for (std::string_view entry : splitOn(pathList, ':')) {
    if (!entry.starts_with('/')) continue;
    std::string candidate = std::string(entry) + "/" + std::string(name);
    if (isExecutableFile(candidate)) return candidate;
  }
  return failure(notFound(name));
}

Result<std::string> lookPath(std::string_view name) {
  std::optional<std::string> path = environmentVariable("PATH");
  if (!path) return failure(notFound(name));
  return lookPath(name, *path);
}

CommandOutcome runCommand(std::string_view name, const std::vector<std::string>& args) {
  CommandOutcome outcome;
  Result<std::string> path = lookPath(name);
  if (!path) {
    outcome.status = failure(path.error());
    return outcome;
  }
  Result<Pipe> out = makePipe();
  if (!out) {
    outcome.status = failure(out.error());
    return outcome;
  }
  // Carries the errno of a failed exec back to the parent; closed by a successful one.
  Result<Pipe> status = makePipe();
  if (!status) {
    outcome.status = failure(status.error());
    return outcome;
  }
  // Everything the child needs is prepared before fork: it only calls
  // async-signal-safe functions afterwards.
  std::vector<char*> argv;
  std::string argv0(name);
  argv.push_back(argv0.data());
  std::vector<std::string> argsCopy = args;
  for (std::string& a : argsCopy) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = ::fork();
  if (pid == 0) {
    // The pipe's write end may itself be 1 or 2 when this program started
    // with those closed (its read end, the lower number, then holds 0).
    placeForExec(out->write.get(), STDOUT_FILENO);
    placeForExec(out->write.get(), STDERR_FILENO);
    int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null >= 0) placeForExec(null, STDIN_FILENO);
    // Only standard input, output and error go on: not this program's sockets
    // and files, nor what it was started with itself.
    closeOnExecFrom(3);
    defaultSignalsForExec();
    ::execv(path->c_str(), argv.data());
    int err = errno;
    ssize_t ignored = ::write(status->write.get(), &err, sizeof err);
    (void)ignored;
    ::_exit(127);
  }
  int forkErr = errno;
  out->write.reset();
  status->write.reset();
  if (pid < 0) {
    outcome.status = systemFailure("fork/exec " + *path, forkErr);
    return outcome;
  }
  int execErr = 0;
  ssize_t got;
  do got = ::read(status->read.get(), &execErr, sizeof execErr);
  while (got < 0 && errno == EINTR);
  const bool whole = readAll(out->read.get(), outcome.output);
  out->read.reset();  // a child still writing finds its reader gone and ends
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  if (!whole) {
    // Cut short, the output would pass for the whole of it.
    outcome.output = std::string();
    outcome.status = failure(errnoText(ENOMEM), ENOMEM);
  } else if (got == static_cast<ssize_t>(sizeof execErr)) {
    outcome.status = systemFailure("fork/exec " + *path, execErr);
  } else if (WIFEXITED(wstatus) && WEXITSTATUS(wstatus) != 0) {
    outcome.status = failure("exit status " + std::to_string(WEXITSTATUS(wstatus)));
  } else if (WIFSIGNALED(wstatus)) {
    outcome.status = failure("signal: " + signalName(WTERMSIG(wstatus)));
  }
  return outcome;
}

std::string commandReport(std::string_view name, const std::vector<std::string>& args,
                          const CommandOutcome& outcome) {
  std::string text = "  $ " + std::string(name) + " ";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) text += ' ';
    text += args[i];
  }
  text += '\n';
  if (outcome.status || !outcome.output.empty()) {
    std::string_view body = outcome.output;
    while (!body.empty() && body.back() == '\n') body.remove_suffix(1);
    text += indent(body);
    text += '\n';
  } else {
    text += "    HATA " + outcome.status.error().text + "\n";
  }
  return text;
}

void run(std::string_view name, const std::vector<std::string>& args) {
  print(commandReport(name, args, runCommand(name, args)));
}
