#include "platform/convert_file.h"

#include <new>
#include <system_error>
#include <utility>

#include "core/out_of_memory.h"
#include "platform/stream_files.h"

namespace dashtab {
namespace {

using Failure = ConvertedFile::Failure;

// Takes the converted bytes and keeps none: whether a file needs a change
// at all, where its replacement cannot be made.
class Discard final : public Output {
 public:
  FileStatus Write(std::string_view) override { return {}; }
  FileStatus Commit() override { return {}; }
};

ConvertedFile Failed(Failure failure, FileStatus status) {
  ConvertedFile converted;
  converted.failure = failure;
  converted.status = std::move(status);
  return converted;
}

// The stream's failure, if any, told by its side.
std::optional<ConvertedFile> FailureOf(const Streamed& streamed) {
  if (!streamed.read.ok()) {
    return Failed(Failure::kReading, streamed.read);
  }
  if (!streamed.written.ok()) {
    return Failed(Failure::kWriting, streamed.written);
  }
  return std::nullopt;
}

bool IsLeftAsItWas(LeftAsItWas rule, const Streamed& streamed) {
  switch (rule) {
    case LeftAsItWas::kNever:
      return false;
    case LeftAsItWas::kWhenEmpty:
      return streamed.bytesOut == 0;
    case LeftAsItWas::kWhenUnchanged:
      return streamed.bytesOut == streamed.bytesIn && streamed.replacements == 0;
  }
  return false;
}

// Moves the output, if there is one, into place now, stages it or leaves
// it to the caller.
ConvertedFile Finished(const Streamed& streamed, std::unique_ptr<Output> output, CommitAt at) {
  ConvertedFile converted;
  if (output && at == CommitAt::kOnce) {
    if (FileStatus committed = output->Commit(); !committed.ok()) {
      return Failed(Failure::kWriting, std::move(committed));
    }
    output.reset();
  } else if (output && at == CommitAt::kAfterStage) {
    if (FileStatus staged = output->Stage(); !staged.ok()) {
      return Failed(Failure::kWriting, std::move(staged));
    }
  }
  converted.output = std::move(output);
  converted.bytesIn = streamed.bytesIn;
  converted.bytesOut = streamed.bytesOut;
  converted.replacements = streamed.replacements;
  converted.encoding = streamed.encoding;
  return converted;
}

}  // namespace

ConvertedFile ConvertOneFile(const FileConversion& conversion) {
  OpenedInput source =
      conversion.source ? OpenInputFile(*conversion.source) : OpenedInput{StandardInput(), {}};
  if (!source.input) {
    return Failed(Failure::kReading, source.status);
  }
  OpenedOutput target = conversion.output ? CreateReplacement(*conversion.output)
                                          : OpenedOutput{StandardOutput(), {}};
  // A file that needs no change is converted without one, even where its
  // replacement cannot be made.
  const FileStatus refused = target.status;
  if (!target.output && conversion.leftAsItWas == LeftAsItWas::kWhenUnchanged) {
    target.output = std::make_unique<Discard>();
  }
  if (!target.output) {
    return Failed(Failure::kWriting, refused);
  }

  const std::uint64_t size = source.input->ExpectedSize();
  const auto progress = [&](std::uint64_t done) {
    if (conversion.progress) {
      conversion.progress(done, size);
    }
  };
  Streamed streamed;
  try {
    SoftAllocationScope soft;
    streamed = ConvertStream(*source.input, *target.output, conversion.direction, progress,
                             conversion.encoding);
  } catch (const std::bad_alloc&) {
    return Failed(Failure::kConverting, {FileError::kNotEnoughMemory, {}});
  } catch (const std::system_error& error) {
    return Failed(Failure::kConverting, {FileError::kOther, error.what()});
  }
  if (std::optional<ConvertedFile> failed = FailureOf(streamed)) {
    return std::move(*failed);
  }
  // Closed first: Windows moves no file over one that is open.
  source.input.reset();

  const bool leftAsItWas = !streamed.zeroAt && IsLeftAsItWas(conversion.leftAsItWas, streamed);
  if (!refused.ok() && !leftAsItWas) {
    return Failed(Failure::kWriting, refused);
  }
  // Under the double-byte rule the text would end there: converting the
  // part before it would lose the rest, and of a UTF-16 file without its
  // mark nearly all of it.
  if (streamed.zeroAt) {
    ConvertedFile converted = Failed(Failure::kZeroByte, {});
    converted.zeroAt = *streamed.zeroAt;
    return converted;
  }
  if (leftAsItWas) {
    target.output.reset();
  }
  return Finished(streamed, std::move(target.output), conversion.commitAt);
}

}  // namespace dashtab
