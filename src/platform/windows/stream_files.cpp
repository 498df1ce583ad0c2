// The files behind the streaming path over the wide-character functions:
// paths arrive as UTF-8 and are converted here, so neither program needs a
// code page of its own for them, and a path past the classic limit is
// given in the long form (platform/windows/long_path.h).
#include <windows.h>

#include <algorithm>
#include <atomic>

#include "platform/windows/file_status.h"
#include "platform/windows/handle.h"
#include "platform/windows/long_path.h"
#include "platform/stream_files.h"
#include "platform/windows/utf16.h"

namespace dashtab {
namespace {

using win::StatusFromError;
using win::SystemPath;
using win::UniqueFileHandle;
using win::Utf8FromWide;

// ReadFile and WriteFile count in DWORDs.
constexpr DWORD kMostPerCall = DWORD{1} << 30;

// Removes the new file unless the move over the target went through.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::wstring path) : path_(std::move(path)) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (!path_.empty()) {
      DeleteFileW(path_.c_str());
    }
  }
  const std::wstring& path() const { return path_; }
  void Keep() { path_.clear(); }

 private:
  std::wstring path_;
};

// While the new file is written the system itself removes it when its
// handle closes, so that a process cut off (the window closed during a
// conversion, the process ended from outside) leaves nothing behind.
bool SetDeleteOnClose(HANDLE file, bool remove) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = remove;
  return SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof(disposition)) !=
         FALSE;
}

// A move over a file that another program holds open fails as "access
// denied"; asking for the right to delete the file tells the cases apart.
bool HeldOpenByAnother(const std::wstring& path) {
  UniqueFileHandle probe(CreateFileW(path.c_str(), DELETE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return !probe && GetLastError() == ERROR_SHARING_VIOLATION;
}

// Standard input ends at the end of a file or when the writer of a pipe
// closes its end.
ReadPiece ReadHandle(HANDLE handle, char* into, std::size_t most) {
  DWORD got = 0;
  if (ReadFile(handle, into, static_cast<DWORD>(std::min<std::size_t>(most, kMostPerCall)), &got,
               nullptr)) {
    return {got, {}};
  }
  const DWORD error = GetLastError();
  if (error == ERROR_BROKEN_PIPE) {
    return {0, {}};
  }
  return {0, StatusFromError(error, {}, false)};
}

FileStatus WriteHandle(HANDLE handle, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(kMostPerCall, bytes.size() - done));
    DWORD put = 0;
    if (!WriteFile(handle, bytes.data() + done, want, &put, nullptr)) {
      return StatusFromError(GetLastError(), {}, true);
    }
    if (put == 0) {
      return StatusFromError(ERROR_DISK_FULL, {}, true);
    }
    done += put;
  }
  return {};
}

// A file the program opened, or standard input, which it only borrows.
class HandleInput final : public Input {
 public:
  HandleInput(UniqueFileHandle owned, HANDLE handle, std::uint64_t expected)
      : owned_(std::move(owned)), handle_(handle), expected_(expected) {}
  std::uint64_t ExpectedSize() const override { return expected_; }
  ReadPiece Read(char* into, std::size_t most) override { return ReadHandle(handle_, into, most); }

 private:
  UniqueFileHandle owned_;
  HANDLE handle_;
  std::uint64_t expected_;
};

// A standard stream, or a device opened for writing: written as it comes.
class HandleOutput final : public Output {
 public:
  HandleOutput(UniqueFileHandle owned, HANDLE handle) : owned_(std::move(owned)), handle_(handle) {}
  FileStatus Write(std::string_view bytes) override { return WriteHandle(handle_, bytes); }
  FileStatus Commit() override {
    if (!owned_.Close()) {
      return StatusFromError(GetLastError(), {}, true);
    }
    return {};
  }

 private:
  UniqueFileHandle owned_;
  HANDLE handle_;
};

// A device such as NUL or CON cannot be replaced, only written to; empty
// for anything else, files included.
UniqueFileHandle OpenIfDevice(const std::wstring& path) {
  UniqueFileHandle device(CreateFileW(path.c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  if (device && GetFileType(device.get()) != FILE_TYPE_DISK) {
    return device;
  }
  return {};
}

// A new file beside the target that takes the target's place at Commit.
class ReplacementFile final : public Output {
 public:
  ReplacementFile(UniqueFileHandle file, std::wstring temporary, std::wstring target,
                  DWORD oldAttributes)
      : temporary_(std::move(temporary)),
        file_(std::move(file)),
        target_(std::move(target)),
        oldAttributes_(oldAttributes) {}

  FileStatus Write(std::string_view bytes) override { return WriteHandle(file_.get(), bytes); }

  // Windows flushes no volume for an ordinary user: each file waits for
  // the disk here, in the worker that wrote it. The file stays open, so
  // that the system still removes it should the process be cut off.
  FileStatus Stage() override {
    if (!staged_) {
      if (const FileStatus flushed = Flush(); !flushed.ok()) {
        return flushed;
      }
      staged_ = true;
    }
    return {};
  }

  FileStatus Commit() override {
    if (!staged_) {
      if (const FileStatus flushed = Flush(); !flushed.ok()) {
        return flushed;
      }
    }
    const bool replaces = oldAttributes_ != INVALID_FILE_ATTRIBUTES;
    if (!SetDeleteOnClose(file_.get(), false) || !file_.Close()) {
      return StatusFromError(GetLastError(), {}, true);
    }
    // What Windows lets a file keep of its target: hidden, system, archive.
    // A read-only target was refused before anything was written.
    if (replaces) {
      const DWORD kept =
          oldAttributes_ & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                            FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
      SetFileAttributesW(temporary_.path().c_str(), kept ? kept : FILE_ATTRIBUTE_NORMAL);
    }
    if (!MoveFileExW(temporary_.path().c_str(), target_.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      const DWORD error = GetLastError();
      return error == ERROR_ACCESS_DENIED && HeldOpenByAnother(target_)
                 ? StatusFromError(ERROR_SHARING_VIOLATION, {}, true)
                 : StatusFromError(error, target_, true);
    }
    temporary_.Keep();
    return {};
  }

 private:
  // Only a file that replaces another waits for the disk: a crash then
  // leaves the old contents or the new.
  FileStatus Flush() {
    if (oldAttributes_ != INVALID_FILE_ATTRIBUTES && !FlushFileBuffers(file_.get())) {
      return StatusFromError(GetLastError(), {}, true);
    }
    return {};
  }

  // Declared first, so that the file is closed before it is removed.
  TemporaryFile temporary_;
  UniqueFileHandle file_;
  std::wstring target_;
  DWORD oldAttributes_;
  bool staged_ = false;
};

std::optional<FileIdentity> IdentifyHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info)) {
    return std::nullopt;
  }
  return FileIdentity{info.dwVolumeSerialNumber,
                      (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

std::wstring FolderOf(const std::wstring& path) {
  const auto slash = path.find_last_of(L"\\/");
  if (slash == std::wstring::npos) {
    // "C:name" lives in the current folder of drive C.
    return path.size() >= 2 && path[1] == L':' ? path.substr(0, 2) : L".\\";
  }
  return path.substr(0, slash + 1);
}

// A new file beside the target, under a name nobody else uses, removed by
// the system when its handle closes.
UniqueFileHandle CreateTemporaryBeside(const std::wstring& target, std::wstring& name,
                                       FileStatus& status) {
  static std::atomic<unsigned> counter{0};
  const std::wstring folder = FolderOf(target);
  const DWORD process = GetCurrentProcessId();
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    name = folder + L".dashtab-" + std::to_wstring(process) + L"-" + std::to_wstring(counter++) +
           L".tmp";
    UniqueFileHandle file(CreateFileW(name.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file) {
      // Where the file system cannot, the program's own cleanup still
      // removes the file on every path it controls.
      SetDeleteOnClose(file.get(), true);
      return file;
    }
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) {
      status = StatusFromError(GetLastError(), {}, true);
      return {};
    }
  }
  status = {FileError::kOther, "no free name for a temporary file", 0};
  return {};
}

// No access asked for, only the file's information, so that it works while
// others hold the file open; a folder or a device opens too.
UniqueFileHandle OpenForInformation(const std::string& path) {
  return UniqueFileHandle(CreateFileW(SystemPath(path).c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

}  // namespace

OpenedInput OpenInputFile(const std::string& path) {
  const std::wstring wide = SystemPath(path);
  UniqueFileHandle file(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) {
    return {nullptr, StatusFromError(GetLastError(), wide, false)};
  }
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file.get(), &size)) {
    return {nullptr, StatusFromError(GetLastError(), wide, false)};
  }
  const HANDLE handle = file.get();
  return {std::make_unique<HandleInput>(std::move(file), handle,
                                        static_cast<std::uint64_t>(size.QuadPart)),
          {}};
}

std::unique_ptr<Input> StandardInput() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  LARGE_INTEGER size{};
  std::uint64_t expected = 0;
  if (GetFileType(input) == FILE_TYPE_DISK && GetFileSizeEx(input, &size)) {
    expected = static_cast<std::uint64_t>(size.QuadPart);
  }
  return std::make_unique<HandleInput>(UniqueFileHandle(), input, expected);
}

std::unique_ptr<Output> StandardOutput() {
  return std::make_unique<HandleOutput>(UniqueFileHandle(), GetStdHandle(STD_OUTPUT_HANDLE));
}

std::unique_ptr<Output> StandardError() {
  return std::make_unique<HandleOutput>(UniqueFileHandle(), GetStdHandle(STD_ERROR_HANDLE));
}

OpenedOutput CreateReplacement(const std::string& path) {
  const std::wstring target = SystemPath(path);
  if (UniqueFileHandle device = OpenIfDevice(target)) {
    const HANDLE handle = device.get();
    return {std::make_unique<HandleOutput>(std::move(device), handle), {}};
  }
  const DWORD oldAttributes = GetFileAttributesW(target.c_str());
  if (oldAttributes == INVALID_FILE_ATTRIBUTES && GetLastError() != ERROR_FILE_NOT_FOUND) {
    return {nullptr, StatusFromError(GetLastError(), target, true)};
  }
  if (oldAttributes != INVALID_FILE_ATTRIBUTES && (oldAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return {nullptr, {FileError::kIsADirectory, {}, ERROR_ACCESS_DENIED}};
  }
  // Windows refuses to move a file over a read-only one, Wine does not:
  // the program refuses by itself, the same everywhere.
  if (oldAttributes != INVALID_FILE_ATTRIBUTES && (oldAttributes & FILE_ATTRIBUTE_READONLY)) {
    return {nullptr, {FileError::kReadOnly, {}, ERROR_ACCESS_DENIED}};
  }
  std::wstring name;
  FileStatus status;
  UniqueFileHandle file = CreateTemporaryBeside(target, name, status);
  if (!file) {
    return {nullptr, status};
  }
  return {
      std::make_unique<ReplacementFile>(std::move(file), std::move(name), target, oldAttributes),
      {}};
}

bool IsWrittenInto(const std::string& path) {
  const UniqueFileHandle file = OpenForInformation(path);
  return file && GetFileType(file.get()) != FILE_TYPE_DISK;
}

FileStatus FlushStaged(std::span<Output* const>) {
  return {};
}

void RemoveReplacementsOnSignals() {}

std::optional<FileIdentity> IdentifyFile(const std::string& path) {
  const UniqueFileHandle file = OpenForInformation(path);
  return file ? IdentifyHandle(file.get()) : std::nullopt;
}

std::optional<FileIdentity> IdentifyStandardInput() {
  return IdentifyHandle(GetStdHandle(STD_INPUT_HANDLE));
}

std::optional<FileIdentity> IdentifyStandardOutput() {
  return IdentifyHandle(GetStdHandle(STD_OUTPUT_HANDLE));
}

std::string SystemMessage(long systemCode) {
  // Language 0: the user's own language, as the system chooses it.
  win::UniqueLocal<wchar_t> text;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(systemCode), 0, reinterpret_cast<wchar_t*>(text.put()), 0,
      nullptr);
  std::wstring message(text ? text.get() : L"", length);
  while (!message.empty() &&
         (message.back() == L'\n' || message.back() == L'\r' || message.back() == L'.' ||
          message.back() == L' ' || message.back() == L'。')) {
    message.pop_back();
  }
  return Utf8FromWide(message);
}

}  // namespace dashtab
