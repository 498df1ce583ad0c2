// The streaming path shared by both programs: an input converted onto an
// output piece by piece, in memory that stays the same for any size of
// input, and the vocabulary of its failures. The files, the standard
// streams and the replacement in one step behind Input and Output are the
// platform's (platform/stream_files.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/conversion.h"

namespace dashtab {

enum class FileError {
  kNone,
  kNoSuchFile,
  kNoSuchFolder,
  kIsADirectory,
  kIsAPattern,  // a name with * or ?, which no file can have
  kPermissionDenied,
  kReadOnly,
  kHiddenOrSystem,  // Windows creates no file over one of these with plain attributes
  kDiskFull,
  kFileTooLarge,
  kInUse,
  kNotEnoughMemory,
  kOutputIsInput,
  kOther,
};

struct FileStatus {
  FileError error = FileError::kNone;
  std::string detail;  // the system's own words, for kOther
  // The system's number for the failure (a Windows error code or an errno
  // value), 0 when the failure is the program's own finding.
  long systemCode = 0;

  bool ok() const { return error == FileError::kNone; }
};

// Names one file however its path is spelt: device and inode on POSIX,
// volume serial number and file index on Windows.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// One read of at most `most` bytes: how many came (0 at the end of the
// input), or why it failed.
struct ReadPiece {
  std::size_t got = 0;
  FileStatus status;
};

// A file or standard input, read from its start to its end.
class Input {
 public:
  virtual ~Input() = default;
  // The size of a file when it was opened, else 0; a file may still grow
  // or shrink while it is read.
  virtual std::uint64_t ExpectedSize() const = 0;
  virtual ReadPiece Read(char* into, std::size_t most) = 0;
};

// Where the converted bytes go. The bytes written to a named file become
// its contents only at Commit, in one step; an Output that goes away
// without Commit leaves its target as it was. Write is called from one
// thread at a time, not always the same.
class Output {
 public:
  virtual ~Output() = default;
  virtual FileStatus Write(std::string_view bytes) = 0;
  virtual FileStatus Commit() = 0;
  // The first half of Commit, for many outputs committed together: all but
  // the move into place and, where the platform can wait for the disk for
  // many files at once (FlushStaged, platform/stream_files.h), that wait.
  // Commit then does the rest. An output that replaces no file has
  // nothing to stage.
  virtual FileStatus Stage() { return {}; }
};

struct OpenedInput {
  std::unique_ptr<Input> input;  // empty on failure
  FileStatus status;
};
struct OpenedOutput {
  std::unique_ptr<Output> output;  // empty on failure
  FileStatus status;
};

struct Streamed {
  std::uint64_t bytesIn = 0;  // the text read, up to the zero byte if there is one
  std::uint64_t bytesOut = 0;
  std::optional<std::uint64_t> zeroAt;  // where the text ended early
  std::uint64_t replacements = 0;       // made in the text written
  Encoding encoding = Encoding::kDbcs;  // converted as (kAuto: no decision was needed)
  FileStatus read;
  FileStatus written;
};

// Reads the input to its end, converting the text and writing the result,
// in the encoding given (ChunkedConversion). Under dbcs the text ends at
// the first zero byte: nothing after it is read. A read or write failure
// ends the stream; the output is not committed here. `progress` is called
// with the bytes read so far. Throws std::bad_alloc. A writer thread that
// cannot be started leaves the writing to the calling thread.
Streamed ConvertStream(Input& input, Output& output, Direction direction,
                       const std::function<void(std::uint64_t done)>& progress,
                       Encoding encoding = Encoding::kDbcs);

}  // namespace dashtab
