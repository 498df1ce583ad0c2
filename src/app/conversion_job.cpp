#include "app/conversion_job.h"

#include <memory>
#include <string>

#include "core/conversion.h"
#include "platform/convert_file.h"
#include "platform/stream_files.h"
#include "platform/windows/message_box.h"

namespace dashtab::app {
namespace {

JobOutcome ReadFailure(FileStatus status) {
  return {JobOutcome::Failure::kReading, std::move(status)};
}

JobOutcome WriteFailure(FileStatus status) {
  return {JobOutcome::Failure::kWriting, std::move(status)};
}

JobOutcome ZeroByteFailure(std::uint64_t offset) {
  JobOutcome outcome;
  outcome.failure = JobOutcome::Failure::kZeroByte;
  outcome.zeroAt = offset;
  return outcome;
}

// The reason on the error box's second line: the system's own message,
// except where it would mislead; our words where it has none.
std::string Reason(const FileStatus& status) {
  const FailureWords words = WordsFor(status.error);
  if (!words.instead_of_the_system) {
    if (std::string message = status.systemCode != 0 ? SystemMessage(status.systemCode) : "";
        !message.empty()) {
      return message;
    }
    if (status.error == FileError::kOther && !status.detail.empty()) {
      return status.detail;
    }
  }
  return words.text;
}

// What a zero byte most likely means, and what the user can do about it.
std::string ZeroByteReason(std::uint64_t offset) {
  return "文件在偏移量 " + std::to_string(offset) +
         " 处含有零字节：它多半是没有字节顺序标记的 UTF-16 文件，或者不是文本文件。"
         "请先把它另存为 UTF-8 或 Unicode（带字节顺序标记）的文件，"
         "例如在记事本中用“另存为”，再转换。";
}

}  // namespace

// No default: a new failure is a compile error until it has its words.
FailureWords WordsFor(FileError error) {
  switch (error) {
    case FileError::kNone:
      return {"没有错误", false};
    case FileError::kNoSuchFile:
      return {"找不到这个文件", false};
    case FileError::kNoSuchFolder:
      return {"找不到文件所在的文件夹", false};
    case FileError::kIsADirectory:
      return {"这是一个文件夹，不是文件", true};
    case FileError::kIsAPattern:
      return {"路径中含有通配符（* 或 ?），它不是一个文件", true};
    case FileError::kPermissionDenied:
      return {"没有访问这个文件的权限", false};
    case FileError::kReadOnly:
      return {"这个文件是只读的", true};
    case FileError::kHiddenOrSystem:
      return {"这是一个隐藏文件或系统文件，不能用新文件覆盖", true};
    case FileError::kDiskFull:
      return {"磁盘已满", false};
    case FileError::kFileTooLarge:
      return {"文件太大", false};
    case FileError::kInUse:
      return {"另一个程序正在使用这个文件", false};
    case FileError::kNotEnoughMemory:
      return {"内存不足", false};
    case FileError::kOutputIsInput:
      return {"输出文件就是源文件", false};
    case FileError::kOther:
      return {"未知错误", false};
  }
  return {"未知错误", false};  // a value outside the enumeration
}

// The source onto a new file that takes the output's place only when the
// whole conversion is written, so that a failure leaves the output as it
// was. When the output is the source, an empty source is left as it is.
JobOutcome ConvertFile(const ConversionJob& job) {
  FileConversion conversion;
  conversion.source = std::string(job.source_path.view());
  conversion.output = std::string(job.output_path.view());
  conversion.direction = DirectionFromSelection(job.selection);
  conversion.encoding = Encoding::kAuto;
  conversion.leftAsItWas = job.output_is_source ? LeftAsItWas::kWhenEmpty : LeftAsItWas::kNever;
  ConvertedFile converted = ConvertOneFile(conversion);
  switch (converted.failure) {
    case ConvertedFile::Failure::kNone:
      return {};
    case ConvertedFile::Failure::kReading:
      return ReadFailure(std::move(converted.status));
    case ConvertedFile::Failure::kConverting:
      // The system's words name a lack of memory, as they do when a read
      // runs out of it.
      if (converted.status.error == FileError::kNotEnoughMemory) {
        converted.status.systemCode = ERROR_NOT_ENOUGH_MEMORY;
      }
      return ReadFailure(std::move(converted.status));
    case ConvertedFile::Failure::kWriting:
      return WriteFailure(std::move(converted.status));
    case ConvertedFile::Failure::kZeroByte:
      return ZeroByteFailure(converted.zeroAt);
  }
  return {};
}

Text FailureText(const ConversionJob& job, const JobOutcome& outcome) {
  switch (outcome.failure) {
    case JobOutcome::Failure::kReading:
      return ConcatTexts({kCannotRead, job.source_path.view(), "\n", Reason(outcome.status)});
    case JobOutcome::Failure::kZeroByte:
      return ConcatTexts(
          {kCannotConvert, job.source_path.view(), "\n", ZeroByteReason(outcome.zeroAt)});
    case JobOutcome::Failure::kNone:
    case JobOutcome::Failure::kWriting:
      break;
  }
  return ConcatTexts({kCannotWrite, job.output_path.view(), "\n", Reason(outcome.status)});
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
