#include <windows.h>
#include <shellapi.h>

#include <cstdint>

#include "platform/process.h"
#include "platform/stream_files.h"
#include "platform/windows/handle.h"
#include "platform/windows/utf16.h"

namespace dashtab {
namespace {

bool IsConsole(HANDLE handle) {
  DWORD mode;
  return GetFileType(handle) == FILE_TYPE_CHAR && GetConsoleMode(handle, &mode);
}

}  // namespace

bool StandardErrorIsTerminal() {
  return IsConsole(GetStdHandle(STD_ERROR_HANDLE));
}

void WriteStandardError(std::string_view text) {
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (IsConsole(error)) {
    // The console shows UTF-16 text whatever its code page.
    const std::wstring wide = win::WideFromUtf8(text);
    DWORD written;
    WriteConsoleW(error, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  (void)StandardError()->Write(text);
}

// Handles are limited only by memory.
std::size_t MostOpenFiles() {
  return SIZE_MAX;
}

void PrepareProcess(int) {
  // A failing drive is reported as an error message, not a dialog box.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

std::vector<std::string> CommandLineArguments(int, char**) {
  // The narrow argv of the C runtime follows the code page; the wide
  // command line holds every name as typed.
  int count = 0;
  const win::UniqueLocal<wchar_t*> wide(CommandLineToArgvW(GetCommandLineW(), &count));
  std::vector<std::string> arguments;
  if (!wide) {
    return arguments;
  }
  for (int i = 1; i < count; ++i) {
    arguments.push_back(win::Utf8FromWide(wide.get()[i]));
  }
  return arguments;
}

}  // namespace dashtab
