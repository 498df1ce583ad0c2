// The conversion of several files into one folder: one job on a worker
// thread of its own converts them all, on the batch's workers, and ends
// with one box that says how many were converted and which were not.
#pragma once

#include <windows.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/conversion_job.h"
#include "core/text.h"

namespace dashtab::app {

// What one click of "开始转换" on a list chose, taken whole when it starts.
struct ListConversionJob {
  std::vector<ConversionJob> files;  // each with its own source and output
  Text folder;                       // where the outputs go
  HWND owner = nullptr;              // of the end box and the taskbar button
};

inline constexpr const char* kListFailureCaption = "部分文件转换失败";
inline constexpr std::size_t kFailuresListed = 20;

// The first kFailuresListed entries, each after `separator`, then how many
// more there are.
std::string FirstListed(const std::vector<std::string>& entries, std::string_view separator);

// Converts every file, several at a time, each output replaced in one step
// once its conversion is written; a failure stays with its file. Calls
// `progressed` with the files done so far, on the calling thread.
std::vector<JobOutcome> ConvertList(const ListConversionJob& job,
                                    const std::function<void(std::size_t done)>& progressed);

// The end box: its caption, text and icon (none when every file was
// converted).
struct EndBox {
  Text caption;
  Text text;
  int icon = 0;
};
EndBox ListEndBox(const ListConversionJob& job, const std::vector<JobOutcome>& outcomes);

// The whole job: ConvertList with the progress on the taskbar button, then
// the end box, which it waits for.
void RunListConversion(const ListConversionJob& job);

// The worker thread's start routine. `parameter` is a ListConversionJob
// made with new, which the thread takes over and frees.
DWORD WINAPI ListConversionThreadEntry(LPVOID parameter);

}  // namespace dashtab::app
