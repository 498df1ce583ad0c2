/*
 * Brings paths into the form the W functions take at any length. FullPath grows its buffer until
 * the full path fits, and SystemPath uses it to decide whether a path needs the long prefix.
 */
#include "platform/windows/long_path.h"

#include <windows.h>

#include "platform/windows/utf16.h"

namespace dashtab::win {
namespace {

bool InExtendedOrDeviceForm(std::wstring_view path) {
  return path.starts_with(LR"(\\?\)") || path.starts_with(LR"(\\.\)");
}

}  // namespace

std::wstring FullPath(const std::wstring& path) {
  // GetFullPathNameW returns the size needed, zero included, when the buffer is short, and the
  // length without the zero when it fits. A 300-character result first returns 301; the buffer
  // grows to 301, and the second call returns 300.
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0) {
      return {};
    }
    if (length < full.size()) {
      full.resize(length);
      return full;
    }
    full.resize(length);
  }
}

std::wstring SystemPath(std::wstring path) {
  if (path.empty() || InExtendedOrDeviceForm(path)) {
    return path;
  }
  // The limit holds for the full path: a short relative one can pass it
  // against a deep current folder.
  const std::wstring full = FullPath(path);
  // A path that fits is returned as given, relative or not.
  if (full.size() < MAX_PATH || InExtendedOrDeviceForm(full)) {
    return path;
  }
  // "\\server\share\x" becomes "\\?\UNC\server\share\x", its two leading backslashes dropped.
  if (full.starts_with(LR"(\\)")) {
    return LR"(\\?\UNC\)" + full.substr(2);
  }
  return LR"(\\?\)" + full;
}

std::wstring SystemPath(std::string_view utf8) {
  return SystemPath(WideFromUtf8(utf8));
}

}  // namespace dashtab::win
