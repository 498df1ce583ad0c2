// What the command-line program needs of the operating system beyond the
// files (stream_files.h): its arguments, standard error as a terminal
// or not, and the process set-up. A POSIX and a Windows implementation.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/stream.h"

namespace dashtab {

bool StandardErrorIsTerminal();
void WriteStandardError(std::string_view text);

// How many files the process may hold open at once.
std::size_t MostOpenFiles();

// Standard streams in binary mode, a failed write reported instead of
// ending the process; call once before anything else. Ends the process
// with `failedStatus` where that cannot be done.
void PrepareProcess(int failedStatus);

// The arguments after the program name, as UTF-8.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

}  // namespace dashtab
