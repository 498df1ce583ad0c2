// Files read and written by the tests themselves, without the code under
// test, and the UTF-8 form of paths.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace dashtab::testing {

std::filesystem::path PathFromUtf8(std::string_view utf8);
std::string Utf8(const std::filesystem::path& path);

// Creates or overwrites the file with the bytes; a failure fails the test.
void WriteBytes(const std::filesystem::path& path, std::string_view bytes);
// The file's bytes; nothing when it cannot be opened.
std::optional<std::string> ReadBytes(const std::filesystem::path& path);

// The same for a path given in UTF-8, as the programs take it.
bool PutFile(const std::string& utf8_path, std::string_view bytes);
// The file's bytes, or "<unreadable>".
std::string GetFile(const std::string& utf8_path);

}  // namespace dashtab::testing
