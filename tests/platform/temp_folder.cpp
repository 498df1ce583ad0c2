/*
 * Makes a scratch folder for each test under the system temp path, and offers plain Win32 helpers
 * that write, read, count and delete files without going through the code under test. The
 * constructor names the folder from the process id and a counter shared by all instances, clears
 * anything left under that name, then creates it. The destructor and RemoveTree delete recursively
 * through the long-path form, so deep trees and read-only entries go too.
 */
#include "temp_folder.h"

#include <windows.h>

#include <atomic>

#include "platform/windows/handle.h"
#include "platform/windows/utf16.h"

namespace dashtab::win::testing {

TempFolder::TempFolder() {
  // Atomic, so folders made on different threads of one process still get different names, for
  // example "dashtab-test-<pid>-0\" and then "-1\".
  static std::atomic<int> counter{0};
  char temp[MAX_PATH + 1];
  GetTempPathA(sizeof temp, temp);
  path_ = std::string(temp) + "dashtab-test-" + std::to_string(GetCurrentProcessId()) + "-" +
          std::to_string(counter++) + "\\";
  // A folder left under the same name would otherwise make CreateDirectoryA fail and carry old
  // entries into the test.
  RemoveTree(path_);
  CreateDirectoryA(path_.c_str(), nullptr);
}

TempFolder::~TempFolder() {
  RemoveTree(path_);
}

bool PutFile(const std::string& path, const std::string& bytes) {
  UniqueFileHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  // A short write counts as a failure, so true means every byte was written.
  return file &&
         WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

std::string GetFile(const std::string& path) {
  // Wide sharing lets the file be read while another handle still has it open.
  UniqueFileHandle file(CreateFileA(path.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    return "<unreadable>";
  }
  std::string bytes;
  char chunk[65536];
  DWORD read = 0;
  // The loop stops at a zero-byte read, which is end of file, or at a failing ReadFile; bytes read
  // before a failure are kept.
  while (ReadFile(file.get(), chunk, sizeof chunk, &read, nullptr) && read > 0) {
    bytes.append(chunk, read);
  }
  return bytes;
}

namespace {

// In the long form, so that trees deeper than the classic limit go too.
void RemoveLongTree(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return;
  }
  // Attributes are cleared first so that read-only files and folders can be deleted.
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    DeleteFileW(path.c_str());
    return;
  }
  WIN32_FIND_DATAW found;
  UniqueFindHandle search(FindFirstFileW((path + L"\\*").c_str(), &found));
  if (search) {
    do {
      const std::wstring name = found.cFileName;
      if (name != L"." && name != L"..") {
        RemoveLongTree(path + L"\\" + name);
      }
    } while (FindNextFileW(search.get(), &found));
  }
  // The search handle is closed before RemoveDirectoryW, so the folder is not held open while it
  // is removed.
  search.reset();
  RemoveDirectoryW(path.c_str());
}

}  // namespace

void RemoveTree(const std::string& path) {
  std::wstring bare = WideFromUtf8(path);
  // Trailing backslashes go, because TempFolder's path ends in one and the recursion appends "\\"
  // + name, which would otherwise double it.
  while (!bare.empty() && bare.back() == L'\\') {
    bare.pop_back();
  }
  RemoveLongTree(LR"(\\?\)" + bare);
}

int CountEntries(const std::string& folder) {
  int count = 0;
  WIN32_FIND_DATAA found;
  // "*" is appended directly, so folder must already end in a backslash, as TempFolder's path
  // does.
  UniqueFindHandle search(FindFirstFileA((folder + "*").c_str(), &found));
  if (search) {
    do {
      const std::string name = found.cFileName;
      // The comparison adds 1 for each real entry and 0 for the two dot entries.
      count += name != "." && name != "..";
    } while (FindNextFileA(search.get(), &found));
  }
  return count;
}

}  // namespace dashtab::win::testing
