// What the tests of the program share: a fresh folder per test and a short
// way to run the program.
#pragma once

#include <string>
#include <vector>

#include "run_program.h"
#include "support/folder_test.h"

namespace dashtab::testing {

namespace fs = std::filesystem;

// Every test of the program works in a fresh folder of its own.
class ProgramTest : public FolderTest {};

inline ProgramResult RunCli(std::vector<std::string> arguments, std::string input = {}) {
  ProgramRun run;
  run.arguments = std::move(arguments);
  run.input = std::move(input);
  return RunProgram(run);
}

}  // namespace dashtab::testing
