/*
 * Reads and writes whole files in binary for the tests, and moves paths to and from UTF-8 through
 * u8string so that non-ASCII names survive. Every writer goes through Write and every reader
 * through ReadBytes.
 */
#include "support/file_bytes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace dashtab::testing {

namespace fs = std::filesystem;

fs::path PathFromUtf8(std::string_view utf8) {
  // The bytes go into a u8string, so the path reads them as UTF-8 and not in the narrow system
  // encoding.
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

namespace {

bool Write(const fs::path& path, std::string_view bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  file.close();
  // Checked after close, which flushes, so a failed open, write or flush all show up here.
  return !file.fail();
}

}  // namespace

void WriteBytes(const fs::path& path, std::string_view bytes) {
  EXPECT_TRUE(Write(path, bytes)) << "cannot write " << Utf8(path);
}

std::optional<std::string> ReadBytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    return std::nullopt;
  }
  // An empty file gives an empty string, not nullopt.
  return std::string(std::istreambuf_iterator<char>(file), {});
}

bool PutFile(const std::string& utf8_path, std::string_view bytes) {
  return Write(PathFromUtf8(utf8_path), bytes);
}

std::string GetFile(const std::string& utf8_path) {
  return ReadBytes(PathFromUtf8(utf8_path)).value_or("<unreadable>");
}

}  // namespace dashtab::testing
