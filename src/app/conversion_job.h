// The conversion job: reads the source file, turns every "----" into a TAB
// or every TAB into "----", writes the output and names it in the
// completion box, or says in an error box what could not be read,
// converted or written. It runs on a worker thread of its own.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/stream.h"
#include "core/text.h"

namespace dashtab::app {

// What one click of "开始转换" chose. The job takes it whole when it starts,
// so that a later click, a typed path or a second start cannot reach it.
struct ConversionJob {
  Text source_path;
  int selection = 0;  // of the direction list: 0 dashes to TAB, else TAB to dashes
  Text output_path;
  // The output path names the source file itself: the source must then be
  // replaced in one step, never emptied or half-written.
  bool output_is_source = false;
  HWND owner = nullptr;  // of the box that ends the job
};

// How a job's conversion ended.
struct JobOutcome {
  // kZeroByte: a file read by the double-byte rule holds a zero byte, where
  // its text would end and the rest be lost; it is not converted.
  enum class Failure { kNone, kReading, kZeroByte, kWriting };
  Failure failure = Failure::kNone;
  FileStatus status;         // why, when reading or writing failed
  std::uint64_t zeroAt = 0;  // where the zero byte is, for kZeroByte
};

inline constexpr const char* kCompletionCaption = "替换成功！替换后的文件已经保存在：";
inline constexpr const char* kCompletionText = "提示";
inline constexpr const char* kFailureCaption = "转换失败";
inline constexpr const char* kCannotRead = "无法读取源文件：";
inline constexpr const char* kCannotWrite = "无法写入输出文件：";
inline constexpr const char* kCannotConvert = "无法转换源文件：";

// Reads, converts and writes, piece by piece in memory that stays the same
// for any size; the part of the job before its box. The file's encoding is
// read from its first bytes (a byte-order mark, well-formed UTF-8, else the
// double-byte rule). The output takes the converted text in one step, only
// once all of it is written: on any failure it keeps what it held.
JobOutcome ConvertFile(const ConversionJob& job);

// A failure in the user's words. Where they go instead of the system's,
// the system's message would mislead (a folder is "access denied" to it);
// elsewhere the system's own message names the case more exactly, and
// these words stand only where it has none.
struct FailureWords {
  const char* text;
  bool instead_of_the_system;
};
FailureWords WordsFor(FileError error);

// The error box's text: what could not be read, converted or written, and
// on the next line why, in the user's words.
Text FailureText(const ConversionJob& job, const JobOutcome& outcome);

// The whole job: ConvertFile, then the completion box or the error box,
// which it waits for.
void RunConversion(const ConversionJob& job);

// The worker thread's start routine. `parameter` is a ConversionJob made
// with new, which the thread takes over and frees.
DWORD WINAPI ConversionThreadEntry(LPVOID parameter);

}  // namespace dashtab::app
