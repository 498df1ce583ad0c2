// One conversion of a file, for both programs: the source opened, its
// replacement made, the text streamed onto it, every failure caught and
// told by its side, and the replacement committed. What each program shows
// of the outcome stays its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/stream.h"

namespace dashtab {

// A file converted into itself: when it is left as it was, not replaced.
enum class LeftAsItWas {
  kNever,
  // The result is empty (the window program).
  kWhenEmpty,
  // The conversion changes nothing: the file stays untouched, its times
  // included, and counts as converted even where it could not be replaced
  // (the command line in place).
  kWhenUnchanged,
};

// When the output is moved into place.
enum class CommitAt {
  kOnce,         // here, once all of it is written
  kAfterStage,   // staged here (Output::Stage), committed by the caller
  kByTheCaller,  // committed by the caller
};

struct FileConversion {
  std::optional<std::string> source;  // a file; empty: standard input
  std::optional<std::string> output;  // a file replaced in one step; empty: standard output
  Direction direction = Direction::DashesToTab;
  Encoding encoding = Encoding::kAuto;
  LeftAsItWas leftAsItWas = LeftAsItWas::kNever;
  CommitAt commitAt = CommitAt::kOnce;
  // Called with the bytes read so far and the source's size when it was
  // opened (0 for standard input); may be empty.
  std::function<void(std::uint64_t done, std::uint64_t size)> progress;
};

struct ConvertedFile {
  // kConverting: the conversion itself failed (out of memory, a thread).
  // kZeroByte: under the double-byte rule the text would end at a zero
  // byte and the rest be lost, so the file is not converted.
  enum class Failure { kNone, kReading, kConverting, kWriting, kZeroByte };
  Failure failure = Failure::kNone;
  FileStatus status;  // why, when reading, converting or writing failed

  std::uint64_t bytesIn = 0;  // the text read, up to the zero byte if there is one
  std::uint64_t bytesOut = 0;
  std::uint64_t replacements = 0;       // counted by the conversion as it made them
  Encoding encoding = Encoding::kDbcs;  // converted as (kAuto: no decision was needed)
  std::uint64_t zeroAt = 0;             // where the zero byte is, for kZeroByte
  // The output still to be committed (kAfterStage, kByTheCaller); empty
  // on failure and when the file is left as it was.
  std::unique_ptr<Output> output;
};

// Converts the source onto the output piece by piece, in memory that stays
// the same for any size. A named output takes the converted text in one
// step, only once all of it is written: on any failure it keeps what it
// held. Standard output receives the text as it comes. The source is
// closed before the output is committed (Windows moves no file over one
// that is open).
ConvertedFile ConvertOneFile(const FileConversion& conversion);

}  // namespace dashtab
