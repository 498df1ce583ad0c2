#include <windows.h>

#include "platform/windows/handle.h"
#include "support/temp_folder.h"

namespace dashtab::testing {

namespace {

// `path` is full and in the long form, so that trees deeper than the
// classic limit go too. A link to a folder goes as a link, its target stays.
void RemoveLongTree(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return;
  }
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    DeleteFileW(path.c_str());
    return;
  }
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    WIN32_FIND_DATAW found;
    win::UniqueFindHandle search(FindFirstFileW((path + L"\\*").c_str(), &found));
    if (search) {
      do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") {
          RemoveLongTree(path + L"\\" + name);
        }
      } while (FindNextFileW(search.get(), &found));
    }
  }
  RemoveDirectoryW(path.c_str());
}

}  // namespace

void RemoveTree(const std::filesystem::path& path) {
  std::error_code error;
  std::wstring full = std::filesystem::absolute(path, error).make_preferred().wstring();
  if (error) {
    return;
  }
  while (!full.empty() && full.back() == L'\\') {
    full.pop_back();
  }
  RemoveLongTree(full.starts_with(LR"(\\?\)") ? full : LR"(\\?\)" + full);
}

}  // namespace dashtab::testing
