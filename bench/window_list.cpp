// Many small files through the window against the command line, under Wine:
// the same files (GBK, 0.5-4 KB) converted in place by a list in the path
// field of dashtab.exe, from the answer to the replace question to the end
// box, and by dashtab-cli.exe --in-place, from its start to its end, in
// alternating rounds of one run; with the longest time the window took to
// answer while its job ran. Not part of make test or make bench.
//
//   window_list DASHTAB.EXE DASHTAB-CLI.EXE [FILES] [ROUNDS]
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "app/window_driver.h"

namespace {

using Clock = std::chrono::steady_clock;
using e2e::Utf8FromWide;

// A table of GBK cells, 0.5-4 KB, the same for both programs in a round.
std::string MakeTable(std::mt19937& random) {
  std::string table;
  const std::size_t size = std::uniform_int_distribution<std::size_t>(512, 4096)(random);
  while (table.size() < size) {
    table += "\xD6\xD0\xCE\xC4----12.5----\xB1\xED\xB8\xF1----abc\r\n";
  }
  return table;
}

std::vector<std::wstring> WriteTables(const std::wstring& folder, std::size_t files,
                                      unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::wstring> names;
  for (std::size_t i = 0; i < files; ++i) {
    names.push_back(L"t" + std::to_wstring(i) + L".txt");
    e2e::WriteBytes(folder + L"\\" + names.back(), MakeTable(random));
  }
  return names;
}

// Seconds from the answer to the replace question to the end box, and the
// longest wait for the window's answer meanwhile; negative on failure.
double ThroughTheWindow(const std::wstring& program, const std::wstring& folder,
                        const std::vector<std::wstring>& names, double& slowest_answer) {
  e2e::Program running(program, folder, folder);
  HWND window = running.WaitForWindow(L"----转为制表符");
  if (!window) {
    return -1;
  }
  const e2e::MainWindowControls controls = e2e::FindControls(window);
  std::vector<std::wstring> paths;
  for (const std::wstring& name : names) {
    paths.push_back(folder + L"\\" + name);
  }
  e2e::ClickStart(controls, e2e::QuotedList(paths), 0);
  HWND picker = e2e::WaitForOwnedDialog(window, [](HWND d) { return e2e::FolderField(d); });
  if (!picker || !e2e::ConfirmFolderDialog(picker, folder)) {
    return -1;
  }
  HWND question = e2e::WaitForOwnedDialog(window, [](HWND) { return true; });
  if (!question) {
    return -1;
  }
  const auto start = Clock::now();
  e2e::PressDialogButton(question, IDYES);
  e2e::WaitFor([&] { return !IsWindow(question); });
  HWND end_box = nullptr;
  slowest_answer = 0;
  e2e::WaitFor(
      [&] {
        const auto asked = Clock::now();
        e2e::Sync(window);
        slowest_answer =
            std::max(slowest_answer, std::chrono::duration<double>(Clock::now() - asked).count());
        end_box = e2e::OwnedDialogs(window).empty() ? nullptr : e2e::OwnedDialogs(window)[0];
        return end_box != nullptr;
      },
      600000);
  const double took = std::chrono::duration<double>(Clock::now() - start).count();
  return end_box ? took : -1;
}

double ThroughTheCommandLine(const std::wstring& program, const std::wstring& folder,
                             const std::vector<std::wstring>& names) {
  std::wstring command = L"\"" + program + L"\" to-tab --in-place";
  for (const std::wstring& name : names) {
    command += L" " + name;
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  const auto start = Clock::now();
  if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      folder.c_str(), &startup, &info)) {
    return -1;
  }
  dashtab::win::UniqueKernelHandle thread(info.hThread);
  dashtab::win::UniqueKernelHandle process(info.hProcess);
  WaitForSingleObject(process.get(), INFINITE);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fputs("usage: window_list DASHTAB.EXE DASHTAB-CLI.EXE [FILES] [ROUNDS]\n", stderr);
    return 2;
  }
  const std::size_t files = argc > 3 ? std::stoul(argv[3]) : 1000;
  const int rounds = argc > 4 ? std::stoi(argv[4]) : 5;
  std::vector<double> window_times, cli_times, answers;
  for (int round = 0; round < rounds; ++round) {
    e2e::TempFolder for_window, for_cli;
    const auto window_names = WriteTables(for_window.Path(), files, round);
    const auto cli_names = WriteTables(for_cli.Path(), files, round);
    double slowest_answer = 0;
    const double window =
        ThroughTheWindow(argv[1], for_window.Path(), window_names, slowest_answer);
    const double cli = ThroughTheCommandLine(argv[2], for_cli.Path(), cli_names);
    if (window < 0 || cli < 0) {
      std::fputs("a run failed\n", stderr);
      return 1;
    }
    window_times.push_back(window);
    cli_times.push_back(cli);
    answers.push_back(slowest_answer);
    std::printf("round %d: window %.3f s (slowest answer %.1f ms), command line %.3f s\n", round,
                window, slowest_answer * 1000, cli);
  }
  std::printf(
      "%zu files, median of %d rounds: window %.3f s, command line %.3f s, ratio %.2f; "
      "the window's slowest answer %.1f ms\n",
      files, rounds, Median(window_times), Median(cli_times),
      Median(window_times) / Median(cli_times), Median(answers) * 1000);
  return 0;
}
