/*
 * Program entry: installs the out-of-memory handler first, runs the process and signal setup, then
 * returns the exit status RunCommandLine gives for the arguments.
 */
#include "cli/cli.h"
#include "platform/process.h"
#include "core/out_of_memory.h"
#include "platform/stream_files.h"

int main(int argc, char** argv) {
  dashtab::InstallOutOfMemoryHandler(dashtab::ReportOutOfMemoryToStderr);
  dashtab::PrepareProcess(dashtab::cli::kExitSomeFailed);
  dashtab::RemoveReplacementsOnSignals();
  const auto arguments = dashtab::CommandLineArguments(argc, argv);
  return dashtab::cli::RunCommandLine(DASHTAB_CLI_NAME, arguments);
}
