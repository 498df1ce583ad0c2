/*
 * Runs the program under test as a forked child on POSIX and collects what it writes. RunProgram
 * builds argv and an environment and makes the pipes close-on-exec, then forks. The child applies
 * its limits and the user switch in StartChild before execve. The parent feeds standard input and
 * reads standard output and standard error in one poll loop. The loop ends once all three ends are
 * closed or the time limit passes, when the child is killed; either way the child is reaped with
 * waitpid.
 */
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <stdexcept>
#include <utility>

#include "run_program.h"

namespace dashtab::testing {
namespace {

constexpr auto kTimeLimit = std::chrono::seconds(60);
// Used both as the uid and gid the child switches to and as the owner that UserForUnprivilegedRuns
// reports for prepared files.
constexpr unsigned kNobody = 65534;

// Called only in the parent, so a failed setup call ends the test instead of running the program
// half set up.
void Check(bool ok, const char* what) {
  if (!ok) {
    throw std::runtime_error(std::string(what) + " failed: " + std::strerror(errno));
  }
}

struct Pipe {
  int read = -1;
  int write = -1;
};

Pipe MakePipe() {
  int ends[2];
  // With O_CLOEXEC no end reaches the program. In the child, dup2 makes copies on 0, 1 and 2
  // without the flag, so only those survive execve.
  Check(::pipe2(ends, O_CLOEXEC) == 0, "pipe2");
  return {ends[0], ends[1]};
}

// Everything between fork and exec: only async-signal-safe calls.
[[noreturn]] void StartChild(const ProgramRun& run, const std::vector<char*>& argv,
                             const std::vector<char*>& envp, int in, int out, int err) {
  ::dup2(in, STDIN_FILENO);
  ::dup2(out, STDOUT_FILENO);
  ::dup2(err, STDERR_FILENO);
  ::signal(SIGPIPE, SIG_DFL);
  if (run.fileSizeLimit) {
    // Soft and hard limits are both set, so the program cannot raise them. A failure exits with
    // 125, distinct from kCouldNotSwitchUser and kCouldNotStart.
    const rlimit limit{*run.fileSizeLimit, *run.fileSizeLimit};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
      ::_exit(125);
    }
  }
  if (run.processLimit) {
    const rlimit limit{*run.processLimit, *run.processLimit};
    if (::setrlimit(RLIMIT_NPROC, &limit) != 0) {
      ::_exit(125);
    }
  }
  if (run.unprivileged && ::geteuid() == 0) {
    // Groups go first, then gid, then uid: once the uid is nobody, the process may no longer
    // change groups or gid.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
      ::_exit(kCouldNotSwitchUser);
    }
  }
  ::execve(argv[0], argv.data(), envp.data());
  ::_exit(kCouldNotStart);
}

}  // namespace

const std::string& ProgramPath() {
  static const std::string path = DASHTAB_CLI_PATH;
  return path;
}

std::optional<UnprivilegedUser> UserForUnprivilegedRuns() {
  if (::geteuid() != 0) {
    return std::nullopt;
  }
  return UnprivilegedUser{kNobody, kNobody};
}

ProgramResult RunProgram(const ProgramRun& run) {
  std::vector<std::string> words{run.program.value_or(ProgramPath())};
  words.insert(words.end(), run.arguments.begin(), run.arguments.end());
  std::vector<char*> argv;
  for (auto& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  // The test's own environment, with the workers the run asks for.
  const std::string workersName = "DASHTAB_WORKERS=";
  // Any inherited DASHTAB_WORKERS is dropped below, so without run.workers the program sees none;
  // with workers 4 the environment gains DASHTAB_WORKERS=4.
  std::string workers = workersName + (run.workers ? std::to_string(*run.workers) : "");
  std::vector<char*> envp;
  for (char** variable = environ; *variable; ++variable) {
    if (!std::string_view(*variable).starts_with(workersName)) {
      envp.push_back(*variable);
    }
  }
  if (run.workers) {
    envp.push_back(workers.data());
  }
  envp.push_back(nullptr);

  const Pipe in = MakePipe();
  Pipe out;
  if (run.outputFile) {
    // No O_TRUNC or O_APPEND, so writes start at offset 0 over what the file holds. out.read stays
    // -1, so poll skips it.
    out.write = ::open(run.outputFile->c_str(), O_WRONLY | O_CLOEXEC);
    Check(out.write >= 0, "open of the output file");
  } else {
    out = MakePipe();
  }
  Pipe err;
  if (run.errorOnTerminal) {
    err.read = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    Check(err.read >= 0 && ::grantpt(err.read) == 0 && ::unlockpt(err.read) == 0, "posix_openpt");
    // The slave side becomes the child's standard error, so the program sees a terminal; the
    // parent reads the master.
    err.write = ::open(::ptsname(err.read), O_RDWR | O_NOCTTY | O_CLOEXEC);
    Check(err.write >= 0, "open of the terminal");
  } else {
    err = MakePipe();
  }

  const pid_t child = ::fork();
  Check(child >= 0, "fork");
  if (child == 0) {
    StartChild(run, argv, envp, in.read, out.write, err.write);
  }
  ::close(in.read);
  ::close(out.write);
  ::close(err.write);
  // Closing a read end before the program starts means its first write there finds no reader. The
  // pointer lets exchange mark the end -1, so the loop skips it.
  for (auto [gone, reader] :
       {std::pair{run.outputReaderGone, &out.read}, std::pair{run.errorReaderGone, &err.read}}) {
    if (gone) {
      ::close(std::exchange(*reader, -1));
    }
  }

  ProgramResult result;
  std::size_t fed = 0;
  int feed = in.write;
  // With nothing to send, standard input closes at once and the program sees end of file.
  // Otherwise a non-blocking end makes a full pipe return EAGAIN instead of stalling the reading
  // of output.
  if (run.input.empty()) {
    ::close(feed);
    feed = -1;
  } else {
    ::fcntl(feed, F_SETFL, O_NONBLOCK);
  }
  int readers[2] = {out.read, err.read};
  std::string* sinks[2] = {&result.out, &result.err};
  const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
  bool timedOut = false;
  while (feed >= 0 || readers[0] >= 0 || readers[1] >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    // poll ignores entries whose descriptor is negative, so finished streams simply drop out.
    pollfd fds[3] = {{feed, POLLOUT, 0}, {readers[0], POLLIN, 0}, {readers[1], POLLIN, 0}};
    if (::poll(fds, 3, static_cast<int>(left.count())) < 0 && errno != EINTR) {
      break;
    }
    if (feed >= 0 && (fds[0].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t put = ::write(feed, run.input.data() + fed, run.input.size() - fed);
      if (put > 0) {
        fed += static_cast<std::size_t>(put);
      }
      // Any error but EAGAIN, such as EPIPE, means the program takes no more, so the rest counts
      // as fed.
      if (put < 0 && errno != EAGAIN) {
        fed = run.input.size();  // the program stopped reading
      }
      if (fed == run.input.size()) {
        ::close(feed);
        feed = -1;
      }
    }
    for (int i = 0; i < 2; ++i) {
      if (readers[i] >= 0 && (fds[i + 1].revents & (POLLIN | POLLERR | POLLHUP))) {
        char buffer[65536];
        const ssize_t got = ::read(readers[i], buffer, sizeof buffer);
        if (got > 0) {
          sinks[i]->append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0 || errno != EINTR) {
          // A terminal reports EIO once the last writer has gone.
          ::close(readers[i]);
          readers[i] = -1;
        }
      }
    }
  }
  for (int fd : {feed, readers[0], readers[1]}) {
    if (fd >= 0) {
      ::close(fd);
    }
  }
  if (timedOut) {
    ::kill(child, SIGKILL);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child ended by a signal, or killed here, reports -1; 125, 126 and 127 come back as ordinary
  // statuses.
  result.status = WIFEXITED(status) && !timedOut ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace dashtab::testing
