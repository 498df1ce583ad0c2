// Whole-file reads and writes and the existence test. Paths are UTF-8 Text,
// given to the W functions, in the long form past the classic limit
// (platform/windows/long_path.h). Each operation opens and closes its file
// within the call, on every path.
#pragma once

#include <span>

#include "core/stream.h"
#include "core/text.h"

namespace dashtab::win {

// What a whole-file read gave: the bytes, or why there are none.
struct WholeFile {
  ByteSet bytes;
  FileStatus status;
  // The file holds 2 GiB or more, beyond the 32-bit lengths of a whole-file
  // read: nothing was read, and the file is for the streaming path.
  bool tooLargeToHold = false;
};

// The whole file as stored, read the way ReadFileBytes reads it, with the
// reason when it cannot be read. An empty path is "no such file".
WholeFile ReadWholeFile(const Text& path);

// The whole file as stored; empty on any failure (empty path, no such file,
// a folder, locked for writing, 2 GiB or longer, no memory for the
// contents, read error).
// Shares the file for reading only while it reads.
ByteSet ReadFileBytes(const Text& path);

// WriteFileBytes with the reason when it fails; an empty path is "no such
// folder".
FileStatus WriteWholeFile(const Text& path, std::span<const ByteSet* const> parts);

// Creates or truncates the file and writes the parts in order, each in one
// write; empty parts are skipped. False when the file could not be opened,
// a write failed or fell short, or closing failed; what was written before a
// failure stays. Nobody else may open the file while it is written.
bool WriteFileBytes(const Text& path, std::span<const ByteSet* const> parts);

template <class... More>
bool WriteFileBytes(const Text& path, const ByteSet& first, const More&... more) {
  const ByteSet* parts[] = {&first, &more...};
  return WriteFileBytes(path, std::span<const ByteSet* const>(parts));
}

// True when the system's directory search finds anything at the path: a file,
// a folder, or a match of a pattern with * or ?.
bool FileExists(const Text& path);

// What the path names now: a file, a folder, or nothing the system can
// tell (no such path, a pattern, a path it may not look at).
enum class PathKind { kNothing, kFile, kFolder };
PathKind KindOfPath(const Text& path);

}  // namespace dashtab::win
