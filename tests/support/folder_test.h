// A test that works in a fresh folder of its own, on files named by UTF-8
// paths as the programs take them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/file_bytes.h"
#include "support/temp_folder.h"

namespace dashtab::testing {

class FolderTest : public ::testing::Test {
 protected:
  // A file in the test's folder, as the UTF-8 path the program is given.
  std::string File(const std::string& name, const std::string& bytes) {
    WriteBytes(PathFromUtf8(Path(name)), bytes);
    return Path(name);
  }
  std::string Path(const std::string& name) const { return temp_folder_ / name; }
  // The file's bytes, empty when it cannot be read.
  std::string Contents(const std::string& path) const {
    return ReadBytes(PathFromUtf8(path)).value_or("");
  }
  // The names in the test's folder, to see that no temporary file stayed.
  std::vector<std::string> Names() const { return temp_folder_.Names(); }

  TempFolder temp_folder_;
  const std::filesystem::path& folder_ = temp_folder_.path();
};

}  // namespace dashtab::testing
