// Paths as the W functions take them, whatever their length. The classic
// functions refuse a path of MAX_PATH characters or more unless it is
// given in the "\\?\" form, which takes up to 32767 characters and is used
// as written: it must be full and use backslashes only.
#pragma once

#include <string>
#include <string_view>

namespace dashtab::win {

// The longest path the W functions take, in characters, with its zero.
inline constexpr std::size_t kLongestPath = 32768;

// The UTF-8 path in UTF-16 for the W functions: as given while it fits the
// classic limit; otherwise made full (against the current folder) and put
// in the "\\?\" form ("\\?\UNC\" for a network path). A path already in
// that form, or naming a device ("\\.\"), is left alone.
std::wstring SystemPath(std::string_view utf8);
std::wstring SystemPath(std::wstring path);

// The path made full against the current folder, with "." and ".." taken
// out and "/" turned into "\", at any length; empty when the system cannot
// make it full.
std::wstring FullPath(const std::wstring& path);

}  // namespace dashtab::win
