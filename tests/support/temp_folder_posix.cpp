#include <system_error>

#include "support/temp_folder.h"

namespace dashtab::testing {

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> Entries(const fs::path& folder) {
  std::vector<fs::path> entries;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    entries.push_back(it->path());
  }
  return entries;
}

}  // namespace

// A folder a test took write or search permission from keeps its entries:
// the permission comes back first, at every depth. Links are removed, never
// followed.
void RemoveTree(const fs::path& path) {
  std::error_code ignored;
  if (fs::is_directory(fs::symlink_status(path, ignored))) {
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (const fs::path& entry : Entries(path)) {
      RemoveTree(entry);
    }
  }
  fs::remove(path, ignored);
}

}  // namespace dashtab::testing
