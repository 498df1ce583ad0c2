#include "app/conversion_job.h"

#include <memory>
#include <new>
#include <string>
#include <system_error>

#include "core/conversion.h"
#include "core/out_of_memory.h"
#include "win/files.h"
#include "win/message_box.h"
#include "win/stream_files.h"

namespace dashtab::app {
namespace {

JobOutcome ReadFailure(FileStatus status) {
  return {JobOutcome::Failure::kReading, std::move(status)};
}

JobOutcome WriteFailure(FileStatus status) {
  return {JobOutcome::Failure::kWriting, std::move(status)};
}

// Through the streaming path, in memory that stays the same for any size:
// the source onto a new file that takes the output's place only when the
// whole conversion is written, so that a failure leaves the output as it
// was. When the output is the source, a result with nothing in it (the
// source was empty or began with a zero byte) leaves the source as it is.
JobOutcome StreamFile(const ConversionJob& job) {
  OpenedInput source = OpenInputFile(std::string(job.source_path.view()));
  if (!source.input) {
    return ReadFailure(source.status);
  }
  OpenedOutput target = CreateReplacement(std::string(job.output_path.view()));
  if (!target.output) {
    return WriteFailure(target.status);
  }
  Streamed streamed;
  try {
    SoftAllocationScope soft;
    streamed = ConvertStream(*source.input, *target.output, DirectionFromSelection(job.selection),
                             [](std::uint64_t) {});
  } catch (const std::bad_alloc&) {
    return ReadFailure({FileError::kNotEnoughMemory, {}, ERROR_NOT_ENOUGH_MEMORY});
  } catch (const std::system_error& error) {
    return ReadFailure({FileError::kOther, error.what(), 0});
  }
  if (!streamed.read.ok()) {
    return ReadFailure(streamed.read);
  }
  if (!streamed.written.ok()) {
    return WriteFailure(streamed.written);
  }
  // Closed first: Windows moves no file over one that is open.
  source.input.reset();
  if (job.output_is_source && streamed.bytesOut == 0) {
    return {};
  }
  if (FileStatus committed = target.output->Commit(); !committed.ok()) {
    return WriteFailure(std::move(committed));
  }
  return {};
}

// The reason on the error box's second line: the system's own message,
// except where it would mislead.
std::string Reason(const FileStatus& status) {
  switch (status.error) {
    case FileError::kIsADirectory:
      return "这是一个文件夹，不是文件";
    case FileError::kIsAPattern:
      return "路径中含有通配符（* 或 ?），它不是一个文件";
    case FileError::kReadOnly:
      return "这个文件是只读的";
    case FileError::kHiddenOrSystem:
      return "这是一个隐藏文件或系统文件，不能用新文件覆盖";
    default:
      break;
  }
  std::string message = status.systemCode != 0 ? SystemMessage(status.systemCode) : "";
  return message.empty() ? DescribeFileStatus(status) : message;
}

}  // namespace

JobOutcome ConvertFile(const ConversionJob& job) {
  if (job.output_is_source) {
    return StreamFile(job);
  }
  win::WholeFile source = win::ReadWholeFile(job.source_path);
  // A file that cannot be held whole, by its length or for want of memory,
  // still converts piece by piece.
  if (source.tooLargeToHold || source.status.error == FileError::kNotEnoughMemory) {
    return StreamFile(job);
  }
  if (!source.status.ok()) {
    return ReadFailure(std::move(source.status));
  }
  const ByteSet converted =
      ConvertBytes(std::move(source.bytes), DirectionFromSelection(job.selection));
  const ByteSet* parts[] = {&converted};
  if (FileStatus written = win::WriteWholeFile(job.output_path, parts); !written.ok()) {
    return WriteFailure(std::move(written));
  }
  return {};
}

Text FailureText(const ConversionJob& job, const JobOutcome& outcome) {
  const bool reading = outcome.failure == JobOutcome::Failure::kReading;
  return ConcatTexts({reading ? kCannotRead : kCannotWrite,
                      reading ? job.source_path.view() : job.output_path.view(), "\n",
                      Reason(outcome.status)});
}

void RunConversion(const ConversionJob& job) {
  const JobOutcome outcome = ConvertFile(job);
  if (outcome.failure != JobOutcome::Failure::kNone) {
    win::ShowMessageBox(FailureText(job, outcome), MB_OK | MB_ICONERROR, Text(kFailureCaption),
                        job.owner);
    return;
  }
  const Text caption = ConcatTexts({kCompletionCaption, job.output_path.view()});
  win::ShowMessageBox(kCompletionText, 0, caption, job.owner);
}

DWORD WINAPI ConversionThreadEntry(LPVOID parameter) {
  const std::unique_ptr<ConversionJob> job(static_cast<ConversionJob*>(parameter));
  if (job) {
    RunConversion(*job);
  }
  return 0;
}

}  // namespace dashtab::app
