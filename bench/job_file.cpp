// The window program's conversion job on one file, without the window: its
// wall time and the process's peak memory, for measuring the job under
// Wine. Not part of make test or make bench.
//
//   job_file dashes-to-tab|tab-to-dashes SOURCE OUTPUT
#include <windows.h>
#include <psapi.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "app/conversion_job.h"
#include "platform/windows/utf16.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    std::fputs("usage: job_file dashes-to-tab|tab-to-dashes SOURCE OUTPUT\n", stderr);
    return 2;
  }
  using dashtab::win::Utf8FromWide;
  dashtab::app::ConversionJob job;
  job.selection = std::wstring(argv[1]) == L"dashes-to-tab" ? 0 : 1;
  job.source_path = dashtab::Text(Utf8FromWide(argv[2]));
  job.output_path = dashtab::Text(Utf8FromWide(argv[3]));
  const auto start = std::chrono::steady_clock::now();
  const dashtab::app::JobOutcome outcome = dashtab::app::ConvertFile(job);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  PROCESS_MEMORY_COUNTERS memory{};
  GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof(memory));
  std::printf("%.3f s, peak working set %.1f MiB, peak commit %.1f MiB\n", took.count(),
              memory.PeakWorkingSetSize / 1048576.0, memory.PeakPagefileUsage / 1048576.0);
  return outcome.failure == dashtab::app::JobOutcome::Failure::kNone ? 0 : 1;
}
