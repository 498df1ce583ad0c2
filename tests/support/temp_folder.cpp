#include "support/temp_folder.h"

#include <algorithm>
#include <atomic>
#include <random>

#include "support/file_bytes.h"

namespace dashtab::testing {

namespace fs = std::filesystem;

namespace {

// Random, so that test programs running side by side (two builds, a
// parallel ctest) pick names apart; counted, so that one program does too.
std::string UniqueNumber() {
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  return std::to_string(random()) + "-" + std::to_string(counter++);
}

// A file dialog makes the folder it shows the process's current one, and
// Windows removes no folder that is current: the process leaves it first.
void LeaveIfCurrent(const fs::path& folder) {
  std::error_code error;
  const fs::path current = fs::current_path(error);
  if (error) {
    return;
  }
  const auto inside = std::mismatch(folder.begin(), folder.end(), current.begin(), current.end());
  if (inside.first == folder.end()) {
    fs::current_path(folder.parent_path(), error);
  }
}

}  // namespace

TempFolder::TempFolder(std::string_view stem) {
  const fs::path temp = fs::temp_directory_path();
  // create_directory is false only when the name is taken: then another.
  do {
    path_ = temp / PathFromUtf8(std::string(stem) + "-" + UniqueNumber());
  } while (!fs::create_directory(path_));
}

TempFolder::~TempFolder() {
  LeaveIfCurrent(path_);
  RemoveTree(path_);
}

std::string TempFolder::Utf8() const {
  return testing::Utf8(path_);
}

std::string TempFolder::operator/(std::string_view name) const {
  return testing::Utf8(path_ / PathFromUtf8(name));
}

std::vector<std::string> TempFolder::Names() const {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(path_)) {
    names.push_back(testing::Utf8(entry.path().filename()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace dashtab::testing
