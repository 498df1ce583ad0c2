// A fresh folder for one test under the system's temporary folder, removed
// with everything in it when the test is done: read-only files, folders
// whose permissions were taken away and trees deeper than the classic path
// limit included.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace dashtab::testing {

class TempFolder {
 public:
  // The folder's name starts with `stem` (UTF-8) and ends in a number no
  // other folder there has.
  explicit TempFolder(std::string_view stem = "dashtab-test");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The folder's full path in UTF-8.
  std::string Utf8() const;
  // The full path, in UTF-8, of `name` (UTF-8, may hold further folders) in
  // the folder.
  std::string operator/(std::string_view name) const;
  // The names of the entries in the folder, in UTF-8, sorted.
  std::vector<std::string> Names() const;

 private:
  std::filesystem::path path_;
};

// Removes a file or a folder with everything in it, at any depth, whatever
// the entries' attributes and permissions; nothing when it does not exist.
void RemoveTree(const std::filesystem::path& path);

}  // namespace dashtab::testing
