// The files and standard streams behind the streaming path (core/stream.h),
// for both programs: reading a file piece by piece, replacing a file in one
// step, file identity, and the system's words for a failure. One portable
// interface in UTF-8, a Windows implementation over the W functions and its
// POSIX twin beside it.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/stream.h"

namespace dashtab {

// Opened for reading only, others may read it too but not write it.
OpenedInput OpenInputFile(const std::string& path);
std::unique_ptr<Input> StandardInput();

// A new file in the target's folder, moved over the target at Commit,
// keeping the target's permissions or attributes where the platform allows.
// The new file is flushed to the disk before it replaces a file that
// exists, so that a crash leaves the old contents or the new, never
// neither; it is removed on every failure, and on Windows also when the
// process is cut off before Commit. A file the user may not write is
// refused (on Windows: a read-only file). A target that is a device or a
// pipe, or that names one of the process's own descriptors (/dev/stdout,
// /dev/fd/N), is written into. A symbolic link stays a link: its target is
// replaced, or created when it does not exist yet.
OpenedOutput CreateReplacement(const std::string& path);
std::unique_ptr<Output> StandardOutput();
std::unique_ptr<Output> StandardError();

// Waits until the new files of staged replacements (Output::Stage) are on
// the disk, all at once: on Linux one flush of each file system they are
// on, where one flush of each file would wait for the disk once a file.
// Elsewhere each file is flushed at its Commit or was as it was staged.
// A file that did not reach the disk says so at its Commit, so that a
// failing file system fails its own files only; a failure returned here
// would keep every one of them from being committed (neither platform
// has one).
FileStatus FlushStaged(std::span<Output* const> outputs);

// CreateReplacement would write into what the path names instead of
// replacing it: a device, a pipe, a socket, or one of the process's own
// descriptors (links followed).
bool IsWrittenInto(const std::string& path);

// On POSIX, SIGINT, SIGTERM and SIGHUP first remove the new files of the
// replacements not committed yet, however many there are, then end the
// process as the signal would have; a signal that the process ignores
// (nohup) stays ignored. The signals are held off in every thread and taken
// by one thread of their own, outside any signal handler. Windows removes
// those files by itself (they are deleted when closed), so there this does
// nothing. Call once, at start-up, before any other thread is started.
void RemoveReplacementsOnSignals();

// Empty when the path names nothing that can be identified.
std::optional<FileIdentity> IdentifyFile(const std::string& path);
// Both paths name one existing file, however they are spelt.
inline bool SameFile(const std::string& a, const std::string& b) {
  const std::optional<FileIdentity> first = IdentifyFile(a);
  const std::optional<FileIdentity> second = IdentifyFile(b);
  return first && second && *first == *second;
}
// Only when the stream is a file on disk; empty for pipes and terminals.
std::optional<FileIdentity> IdentifyStandardInput();
std::optional<FileIdentity> IdentifyStandardOutput();

// The system's own message for its error number, in the user's language,
// without a final full stop or line end; empty when it has none.
std::string SystemMessage(long systemCode);

}  // namespace dashtab
