#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>

#include "platform/process.h"
#include "platform/stream_files.h"

namespace dashtab {

bool StandardErrorIsTerminal() {
  return ::isatty(STDERR_FILENO) == 1;
}

// Once the reader of standard error has gone, the messages stop; the
// work goes on.
void WriteStandardError(std::string_view text) {
  static std::atomic<bool> closed{false};
  if (closed.load(std::memory_order_relaxed)) {
    return;
  }
  if (const FileStatus written = StandardError()->Write(text); written.systemCode == EPIPE) {
    closed.store(true, std::memory_order_relaxed);
  }
}

std::size_t MostOpenFiles() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return SIZE_MAX;
  }
  return static_cast<std::size_t>(limit.rlim_cur);
}

namespace {

// A program started with a standard stream closed would hand that number
// to the first file it opens, and a message meant for standard error would
// land in the output file: the three are held open, on /dev/null if need be.
void OpenMissingStandardStreams(int failedStatus) {
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      // The lowest free number: this one, since the ones below are open.
      const int opened = ::open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
      if (opened != fd) {
        ::_exit(failedStatus);
      }
    }
  }
}

}  // namespace

void PrepareProcess(int failedStatus) {
  OpenMissingStandardStreams(failedStatus);
  // Past a file size limit write() then fails with EFBIG, and a write to a
  // pipe whose reader has gone with EPIPE, each reported and cleaned up as
  // any failed write, instead of a signal ending the process mid-write.
  ::signal(SIGXFSZ, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
}

}  // namespace dashtab
