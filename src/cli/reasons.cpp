/*
 * Maps a FileStatus to the few English words printed after a file name. Every error with fixed
 * words returns from inside the switch; only kOther falls through, to use the status's own detail
 * text.
 */
#include "cli/reasons.h"

namespace dashtab::cli {

// No default: a new failure is a compile error until it has its words.
std::string DescribeFileStatus(const FileStatus& status) {
  switch (status.error) {
    case FileError::kNone:
      return "no error";
    case FileError::kNoSuchFile:
      return "no such file";
    case FileError::kNoSuchFolder:
      return "no such folder";
    case FileError::kIsADirectory:
      return "is a directory";
    case FileError::kIsAPattern:
      return "a name with * or ? names no file";
    case FileError::kPermissionDenied:
      return "permission denied";
    case FileError::kReadOnly:
      return "permission denied (a read-only file)";
    case FileError::kHiddenOrSystem:
      return "permission denied (a hidden or system file)";
    case FileError::kDiskFull:
      return "disk full";
    case FileError::kFileTooLarge:
      return "file too large";
    case FileError::kInUse:
      return "the file is in use by another program";
    case FileError::kNotEnoughMemory:
      return "not enough memory";
    case FileError::kOutputIsInput:
      return "the output is the input (use --in-place to replace a file)";
    case FileError::kOther:
      break;
  }
  // A kOther status without detail, or a value outside the enumerators, yields "unknown error".
  return status.detail.empty() ? "unknown error" : status.detail;
}

}  // namespace dashtab::cli
