// The POSIX twin of the Windows file layer behind the streaming path.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "platform/posix/attributes.h"
#include "platform/posix/links.h"
#include "platform/posix/pending_files.h"
#include "platform/stream_files.h"

namespace dashtab {
namespace {

using posix::CopyUserAttributes;
using posix::Destination;
using posix::FolderOf;
using posix::FollowLinks;
using posix::MakingNewFile;
using posix::NameOf;
using posix::TemporaryFile;

// Past this size a file takes several reads of the streaming path's
// pieces, and a larger read-ahead pays.
constexpr off_t kLargeRead = off_t{1} << 20;

// Some systems refuse a single write of 2 GiB or more.
constexpr std::size_t kMostPerWrite = std::size_t{1} << 30;

// The mode a new file gets, read once: umask() can only be read by
// setting it.
mode_t NewFileMode() {
  static const mode_t mode = [] {
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return 0666 & ~mask;
  }();
  return mode;
}

FileError ErrorFromErrno(int error, bool writing) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return writing ? FileError::kNoSuchFolder : FileError::kNoSuchFile;
    case EISDIR:
      return FileError::kIsADirectory;
    case EACCES:
    case EPERM:
      return FileError::kPermissionDenied;
    case ENOSPC:
    case EDQUOT:
      return FileError::kDiskFull;
    case EFBIG:
      return FileError::kFileTooLarge;
    case ETXTBSY:
      return FileError::kInUse;
    case ENOMEM:
      return FileError::kNotEnoughMemory;
    default:
      return FileError::kOther;
  }
}

// A read-only file system (EROFS) is no permission problem: the system's
// own words name it.
FileStatus StatusFromErrno(int error, bool writing) {
  FileStatus status{ErrorFromErrno(error, writing), {}, error};
  if (status.error == FileError::kOther) {
    status.detail = SystemMessage(error);
  }
  return status;
}

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      Drop();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~UniqueFd() { Drop(); }
  int get() const { return fd_; }
  // Closing can report a late write error, so it is a step of its own.
  int Close() { return ::close(std::exchange(fd_, -1)); }

 private:
  void Drop() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }

  int fd_;
};

// A folder opened only to name files in it (O_PATH needs no permission to
// read the folder, only to reach it).
#ifdef O_PATH
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// A name for a new file that no other process can foresee, as mkstemp
// gives.
std::string NewFileName() {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string name = ".dashtab-";
  for (int i = 0; i < 6; ++i) {
    name += kLetters[::arc4random_uniform(sizeof kLetters - 1)];
  }
  return name;
}

ReadPiece ReadDescriptor(int fd, char* into, std::size_t most) {
  for (;;) {
    const ssize_t got = ::read(fd, into, most);
    if (got >= 0) {
      return {static_cast<std::size_t>(got), {}};
    }
    if (errno != EINTR) {
      return {0, StatusFromErrno(errno, false)};
    }
  }
}

FileStatus WriteDescriptor(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const std::size_t want = std::min(kMostPerWrite, bytes.size() - done);
    const ssize_t put = ::write(fd, bytes.data() + done, want);
    if (put < 0) {
      if (errno == EINTR) {
        continue;
      }
      return StatusFromErrno(errno, true);
    }
    done += static_cast<std::size_t>(put);
  }
  return {};
}

// A file the program opened, or standard input, which it only borrows.
class DescriptorInput final : public Input {
 public:
  DescriptorInput(UniqueFd owned, int fd, std::uint64_t expected)
      : owned_(std::move(owned)), fd_(fd), expected_(expected) {}
  std::uint64_t ExpectedSize() const override { return expected_; }
  ReadPiece Read(char* into, std::size_t most) override { return ReadDescriptor(fd_, into, most); }

 private:
  UniqueFd owned_;
  int fd_;
  std::uint64_t expected_;
};

// Standard output, or a device opened for writing: written as it comes.
class DescriptorOutput final : public Output {
 public:
  DescriptorOutput(UniqueFd owned, int fd) : owned_(std::move(owned)), fd_(fd) {}
  FileStatus Write(std::string_view bytes) override { return WriteDescriptor(fd_, bytes); }
  FileStatus Commit() override {
    if (owned_.get() >= 0 && owned_.Close() != 0) {
      return StatusFromErrno(errno, true);
    }
    return {};
  }

 private:
  UniqueFd owned_;
  int fd_;
};

// A new file beside the target that takes the target's place at Commit.
// Both are named in their folder as it was opened, so that a folder
// renamed meanwhile costs nothing: the file is still moved into place, or
// found again and removed.
class ReplacementFile final : public Output {
 public:
  ReplacementFile(UniqueFd folder, std::string target, std::optional<struct stat> old)
      : folder_(std::move(folder)), name_(NameOf(target)), target_(std::move(target)), old_(old) {}

  // Makes the new file; the process ending on a signal finds it from here on.
  FileStatus Make() {
    const MakingNewFile making;
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = NewFileName();
      UniqueFd fd(
          ::openat(folder_.get(), name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
      if (fd.get() >= 0) {
        temporary_.emplace(folder_.get(), std::move(name));
        fd_ = std::move(fd);
        return {};
      }
      if (errno != EEXIST) {
        break;
      }
    }
    return StatusFromErrno(errno, true);
  }

  FileStatus Write(std::string_view bytes) override { return WriteDescriptor(fd_.get(), bytes); }

  // Keeps the file open for the flush. (Starting each file's way to the
  // disk here, with sync_file_range, cost more than it saved: a request to
  // the disk for every small file, where one flush of the file system
  // sends them in a few large ones.)
  FileStatus Stage() override {
    if (!staged_) {
      if (const FileStatus finished = Finish(); !finished.ok()) {
        return finished;
      }
      staged_ = true;
    }
    return {};
  }

  FileStatus Commit() override {
    if (!staged_) {
      if (const FileStatus finished = Finish(); !finished.ok()) {
        return finished;
      }
    }
    if (const FileStatus flushed = Flush(); !flushed.ok()) {
      return flushed;
    }
    if (fd_.Close() != 0) {
      return StatusFromErrno(errno, true);
    }
    if (::renameat(folder_.get(), temporary_->name().c_str(), folder_.get(), name_.c_str()) != 0) {
      return StatusFromErrno(errno, true);
    }
    temporary_->Keep();
    return {};
  }

  // Only a file that replaces another waits for the disk: a crash then
  // leaves the old contents or the new. A new file is as safe as any
  // copy, and the file systems in use report a full disk at write().
  FileStatus Flush() {
    if (!flushFailure_.ok()) {
      return flushFailure_;
    }
    if (old_ && !flushed_) {
      if (::fsync(fd_.get()) != 0) {
        return StatusFromErrno(errno, true);
      }
      flushed_ = true;
    }
    return {};
  }

#ifdef __linux__
  // Staged and waiting for the disk, on this file system.
  bool AwaitsFlush() const {
    return staged_ && old_ && !flushed_;
  }
  dev_t Device() const {
    return old_ ? old_->st_dev : 0;
  }

  // Flushes the whole file system that the file is on, and so every file
  // written on it so far.
  bool FlushFileSystem() {
    return ::syncfs(fd_.get()) == 0;
  }

  // After its file system was flushed: the file's own writes, had any
  // failed on the way to the disk, are reported here (nothing is left to
  // write, so nothing is waited for), and kept for Commit to report.
  void Flushed() {
    if (::sync_file_range(fd_.get(), 0, 0,
                          SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                              SYNC_FILE_RANGE_WAIT_AFTER) != 0) {
      flushFailure_ = StatusFromErrno(errno, true);
      return;
    }
    flushed_ = true;
  }
#endif

 private:
  // Everything of Commit before the wait for the disk.
  FileStatus Finish() {
    // The owner first: changing it clears the set-user-ID bits that the
    // mode then restores. Only a privileged user can give a file away;
    // others keep the file as their own, as any editor would.
    if (old_) {
      (void)::fchown(fd_.get(), old_->st_uid, old_->st_gid);
    }
    const mode_t mode = old_ ? (old_->st_mode & 07777) : NewFileMode();
    if (::fchmod(fd_.get(), mode) != 0) {
      return StatusFromErrno(errno, true);
    }
    if (old_) {
      CopyUserAttributes(target_, fd_.get());
    }
    return {};
  }

  // In this order, so that the file is closed before it is removed, and
  // removed before its folder is closed.
  UniqueFd folder_;
  std::optional<TemporaryFile> temporary_;
  UniqueFd fd_;
  std::string name_;  // of the target, in its folder
  std::string target_;
  std::optional<struct stat> old_;
  bool staged_ = false;
  bool flushed_ = false;
  FileStatus flushFailure_;
};

std::optional<FileIdentity> IdentifyDescriptor(int fd) {
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    return std::nullopt;
  }
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino)};
}

// Written into through a descriptor of its own on the same open file, at
// the position and in the mode (appending, say) that the descriptor has,
// as standard output is written with "-o -".
OpenedOutput WriteIntoDescriptor(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags == -1) {
    return {nullptr, StatusFromErrno(errno, true)};
  }
  if ((flags & O_ACCMODE) == O_RDONLY) {
    return {nullptr, StatusFromErrno(EBADF, true)};
  }
  UniqueFd own(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (own.get() < 0) {
    return {nullptr, StatusFromErrno(errno, true)};
  }
  const int raw = own.get();
  return {std::make_unique<DescriptorOutput>(std::move(own), raw), {}};
}

// A device or pipe (/dev/null, a FIFO) cannot be replaced, only written to;
// moving a file over it would put a plain file in the device's place.
OpenedOutput OpenDevice(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    return {nullptr, StatusFromErrno(errno, true)};
  }
  const int raw = fd.get();
  return {std::make_unique<DescriptorOutput>(std::move(fd), raw), {}};
}

}  // namespace

OpenedInput OpenInputFile(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    return {nullptr, StatusFromErrno(errno, false)};
  }
  struct stat info;
  if (::fstat(fd.get(), &info) != 0) {
    return {nullptr, StatusFromErrno(errno, false)};
  }
  if (S_ISDIR(info.st_mode)) {
    return {nullptr, {FileError::kIsADirectory, {}, EISDIR}};
  }
  const int raw = fd.get();
  // A larger read-ahead pays only where there is more to read than one
  // read takes.
  if (info.st_size > kLargeRead) {
    (void)::posix_fadvise(raw, 0, 0, POSIX_FADV_SEQUENTIAL);
  }
  return {std::make_unique<DescriptorInput>(std::move(fd), raw,
                                            static_cast<std::uint64_t>(info.st_size)),
          {}};
}

std::unique_ptr<Input> StandardInput() {
  struct stat info;
  std::uint64_t expected = 0;
  if (::fstat(STDIN_FILENO, &info) == 0 && S_ISREG(info.st_mode)) {
    expected = static_cast<std::uint64_t>(info.st_size);
  }
  return std::make_unique<DescriptorInput>(UniqueFd(), STDIN_FILENO, expected);
}

std::unique_ptr<Output> StandardOutput() {
  return std::make_unique<DescriptorOutput>(UniqueFd(), STDOUT_FILENO);
}

std::unique_ptr<Output> StandardError() {
  return std::make_unique<DescriptorOutput>(UniqueFd(), STDERR_FILENO);
}

OpenedOutput CreateReplacement(const std::string& path) {
  const Destination destination = FollowLinks(path);
  if (destination.descriptor) {
    return WriteIntoDescriptor(*destination.descriptor);
  }
  const std::string& target = destination.path;
  struct stat old;
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) {
    return {nullptr, StatusFromErrno(errno, true)};
  }
  if (exists && S_ISDIR(old.st_mode)) {
    return {nullptr, {FileError::kIsADirectory, {}, EISDIR}};
  }
  if (exists && !S_ISREG(old.st_mode)) {
    return OpenDevice(target);
  }
  // The folder's permission would let a file the user may not write be
  // replaced; cp and a shell's ">" refuse it, and so does Windows.
  if (exists && ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
    return {nullptr, StatusFromErrno(errno, true)};
  }
  UniqueFd folder(::open(FolderOf(target).c_str(), kFolderFlags));
  if (folder.get() < 0) {
    return {nullptr, StatusFromErrno(errno, true)};
  }
  auto file = std::make_unique<ReplacementFile>(
      std::move(folder), target, exists ? std::optional<struct stat>(old) : std::nullopt);
  if (const FileStatus made = file->Make(); !made.ok()) {
    return {nullptr, made};
  }
  return {std::move(file), {}};
}

// On Linux one flush of each file system (syncfs) for the whole group:
// one wait for the disk and its journal, where a flush of each file
// (fsync) waits for the disk's cache to be emptied once a file. Where the
// flush of a file system fails, its files are left to be flushed one by
// one at Commit, each giving its own reason; the others are not touched
// by it. Elsewhere each file is flushed at Commit.
FileStatus FlushStaged(std::span<Output* const> outputs) {
#ifdef __linux__
  struct Flushed {
    dev_t device;
    bool ok;
  };
  std::vector<Flushed> systems;
  for (Output* const output : outputs) {
    auto* const file = dynamic_cast<ReplacementFile*>(output);
    if (!file || !file->AwaitsFlush()) {
      continue;
    }
    auto system = std::find_if(systems.begin(), systems.end(),
                               [file](const Flushed& s) { return s.device == file->Device(); });
    if (system == systems.end()) {
      systems.push_back({file->Device(), file->FlushFileSystem()});
      system = systems.end() - 1;
    }
    if (system->ok) {
      file->Flushed();
    }
  }
#else
  (void)outputs;
#endif
  return {};
}

bool IsWrittenInto(const std::string& path) {
  const Destination destination = FollowLinks(path);
  struct stat info;
  return destination.descriptor || (::stat(destination.path.c_str(), &info) == 0 &&
                                    !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode));
}

std::optional<FileIdentity> IdentifyFile(const std::string& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) {
    return std::nullopt;
  }
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino)};
}

std::optional<FileIdentity> IdentifyStandardInput() {
  return IdentifyDescriptor(STDIN_FILENO);
}

std::optional<FileIdentity> IdentifyStandardOutput() {
  return IdentifyDescriptor(STDOUT_FILENO);
}

std::string SystemMessage(long systemCode) {
  return std::strerror(static_cast<int>(systemCode));
}

}  // namespace dashtab
