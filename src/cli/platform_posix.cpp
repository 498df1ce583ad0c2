#include <signal.h>
#include <unistd.h>

#include <algorithm>

#include "cli/platform.h"
#include "win/stream_files.h"

namespace dashtab::cli {

FileStatus WriteStandardOutput(std::string_view bytes) {
  return StandardOutput()->Write(bytes);
}

bool StandardErrorIsTerminal() {
  return ::isatty(STDERR_FILENO) == 1;
}

void WriteStandardError(std::string_view text) {
  (void)StandardError()->Write(text);
}

void PrepareProcess() {
  // Past a file size limit write() then fails with EFBIG, which is reported
  // and cleaned up, instead of the signal ending the process mid-write.
  ::signal(SIGXFSZ, SIG_IGN);
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + std::min(argc, 1), argv + argc);
}

}  // namespace dashtab::cli
