/*
 * Turns a Windows error code into the program's FileStatus. The path is looked at first: a
 * pattern, then a folder, decides the kind whatever the code says. Otherwise the code is sorted
 * into the program's error kinds, with `writing` choosing between a missing folder and a missing
 * file. Only an unsorted code carries text, the system's message or its number.
 */
#include "platform/windows/file_status.h"

#include <string_view>

#include "platform/stream_files.h"
#include "platform/windows/utf16.h"

namespace dashtab::win {
namespace {

// Several bits passed together match on any one of them, as with hidden or system; a path whose
// attributes cannot be read has none.
bool HasAttribute(const std::wstring& path, DWORD attribute) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & attribute);
}

// A name holding * or ? is a pattern; the "\\?\" that may begin a long
// path is no part of the name.
bool IsPattern(std::wstring_view path) {
  if (path.starts_with(LR"(\\?\)") || path.starts_with(LR"(\??\)")) {
    path.remove_prefix(4);
  }
  return path.find_first_of(L"*?") != std::wstring_view::npos;
}

FileError ErrorFromCode(DWORD error, const std::wstring& path, bool writing) {
  // These path checks outrank the error code, in this order; an empty path skips them.
  if (!path.empty() && IsPattern(path)) {
    return FileError::kIsAPattern;
  }
  if (!path.empty() && HasAttribute(path, FILE_ATTRIBUTE_DIRECTORY)) {
    return FileError::kIsADirectory;
  }
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_DIRECTORY:
    case ERROR_BAD_NETPATH:
      // When writing, a missing path means the folder the file would be made in is missing.
      return writing ? FileError::kNoSuchFolder : FileError::kNoSuchFile;
    case ERROR_ACCESS_DENIED:
      // Read-only is asked before hidden or system, so a file with both reads as read-only.
      if (writing && !path.empty() && HasAttribute(path, FILE_ATTRIBUTE_READONLY)) {
        return FileError::kReadOnly;
      }
      // A file is not made anew over a hidden or system one without
      // those attributes, and the system then says only "access denied".
      if (writing && !path.empty() &&
          HasAttribute(path, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) {
        return FileError::kHiddenOrSystem;
      }
      return FileError::kPermissionDenied;
    case ERROR_WRITE_PROTECT:
      return FileError::kPermissionDenied;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return FileError::kDiskFull;
    case ERROR_FILE_TOO_LARGE:
      return FileError::kFileTooLarge;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return FileError::kInUse;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return FileError::kNotEnoughMemory;
    default:
      return FileError::kOther;
  }
}

}  // namespace

FileStatus StatusFromError(DWORD error, const std::wstring& path, bool writing) {
  FileStatus status{ErrorFromCode(error, path, writing), {}, static_cast<long>(error)};
  // The other kinds leave the detail empty; with no system message the number stands in, as
  // "system error 1234".
  if (status.error == FileError::kOther) {
    status.detail = SystemMessage(status.systemCode);
    if (status.detail.empty()) {
      status.detail = "system error " + std::to_string(error);
    }
  }
  return status;
}

}  // namespace dashtab::win
