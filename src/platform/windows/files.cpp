#include "platform/windows/files.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>

#include "core/out_of_memory.h"
#include "platform/windows/file_status.h"
#include "platform/windows/handle.h"
#include "platform/windows/long_path.h"

namespace dashtab::win {
namespace {

// File lengths are 32-bit signed counts; anything longer is not read.
constexpr LONGLONG kLargestReadableFile = INT32_MAX;

// The last error as a status; the path tells a folder or a pattern from
// other failures.
FileStatus LastError(const std::wstring& path, bool writing) {
  const DWORD error = GetLastError();
  return StatusFromError(error, path, writing);
}

// Writes all of `bytes`; one write unless the part is beyond what one
// WriteFile call can take.
bool WriteWhole(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), MAXDWORD));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) {
      return false;
    }
    if (written != chunk) {
      SetLastError(ERROR_DISK_FULL);  // a short write: the disk filled up
      return false;
    }
    bytes.remove_prefix(chunk);
  }
  return true;
}

// Writes the non-empty parts in order and closes the file; false when a
// write fails or falls short, or closing fails.
bool WritePartsAndClose(UniqueFileHandle file, std::span<const ByteSet* const> parts) {
  for (const ByteSet* part : parts) {
    if (part && !part->empty() && !WriteWhole(file.get(), part->view())) {
      return false;
    }
  }
  return file.Close();
}

}  // namespace

WholeFile ReadWholeFile(const Text& path) {
  if (path.empty()) {
    return {{}, StatusFromError(ERROR_FILE_NOT_FOUND, {}, false)};
  }
  const std::wstring wide = SystemPath(path.view());
  UniqueFileHandle file(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER length{};
  if (!file || !GetFileSizeEx(file.get(), &length)) {
    return {{}, LastError(wide, false)};
  }
  if (length.QuadPart <= 0) {
    return {};
  }
  if (length.QuadPart > kLargestReadableFile) {
    return {{}, {}, true};
  }
  std::string buffer;
  try {
    // The one allocation that fails softly: a file too big for memory reads
    // as empty instead of ending the program.
    SoftAllocationScope soft;
    buffer.resize(static_cast<std::size_t>(length.QuadPart));
  } catch (const std::bad_alloc&) {
    return {{}, StatusFromError(ERROR_NOT_ENOUGH_MEMORY, {}, false)};
  }
  DWORD read = 0;
  if (!ReadFile(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr)) {
    return {{}, LastError(wide, false)};
  }
  buffer.resize(read);  // the file may have shrunk since its length was taken
  return {ByteSet(std::move(buffer)), {}};
}

ByteSet ReadFileBytes(const Text& path) {
  return std::move(ReadWholeFile(path).bytes);
}

FileStatus WriteWholeFile(const Text& path, std::span<const ByteSet* const> parts) {
  if (path.empty()) {
    return StatusFromError(ERROR_PATH_NOT_FOUND, {}, true);
  }
  const std::wstring wide = SystemPath(path.view());
  UniqueFileHandle file(CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file || !WritePartsAndClose(std::move(file), parts)) {
    return LastError(wide, true);
  }
  return {};
}

bool WriteFileBytes(const Text& path, std::span<const ByteSet* const> parts) {
  return WriteWholeFile(path, parts).ok();
}

bool FileExists(const Text& path) {
  if (path.empty()) {
    return false;
  }
  WIN32_FIND_DATAW found;
  return UniqueFindHandle(FindFirstFileW(SystemPath(path.view()).c_str(), &found)).valid();
}

PathKind KindOfPath(const Text& path) {
  const DWORD attributes = GetFileAttributesW(SystemPath(path.view()).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return PathKind::kNothing;
  }
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::kFolder : PathKind::kFile;
}

}  // namespace dashtab::win
