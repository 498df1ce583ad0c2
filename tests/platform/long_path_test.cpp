// Paths past the classic limit of MAX_PATH characters: the form the W
// functions are given, and every file operation of both programs at such
// a path. The files are made and read here in the long form, apart from
// the code under test.
#include "platform/windows/long_path.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "core/stream.h"
#include "platform/windows/files.h"
#include "platform/windows/handle.h"
#include "platform/stream_files.h"
#include "platform/windows/utf16.h"
#include "support/temp_folder.h"

namespace dashtab::win {
namespace {

using dashtab::testing::TempFolder;

constexpr wchar_t kLongPrefix[] = LR"(\\?\)";

// A folder name of `length` characters, Chinese ones (3 bytes each in
// UTF-8) among them.
std::wstring FolderName(std::size_t length) {
  std::wstring name;
  while (name.size() < length) {
    name += L"门店销售明细folder";
  }
  name.resize(length);
  return name;
}

// The folder of the temporary folder, nested until its full path has at
// least `length` characters; made in the long form.
std::wstring DeepFolder(const TempFolder& base, std::size_t length) {
  std::wstring folder = base.path().wstring();
  while (folder.size() < length) {
    folder += L"\\" + FolderName(std::min<std::size_t>(100, length - folder.size()));
    CreateDirectoryW((kLongPrefix + folder).c_str(), nullptr);
  }
  return folder;
}

std::string Utf8(const std::wstring& path) {
  return Utf8FromWide(path);
}

bool PutLong(const std::wstring& path, std::string_view bytes) {
  UniqueFileHandle file(CreateFileW((kLongPrefix + path).c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  return file &&
         WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

std::string GetLong(const std::wstring& path) {
  UniqueFileHandle file(CreateFileW((kLongPrefix + path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    return "<unreadable>";
  }
  char bytes[256];
  DWORD read = 0;
  ReadFile(file.get(), bytes, sizeof bytes, &read, nullptr);
  return std::string(bytes, read);
}

// Restores the current folder when the test is done with it.
class CurrentFolder {
 public:
  CurrentFolder() : saved_(FullPath(L".")) {}
  ~CurrentFolder() { SetCurrentDirectoryW(saved_.c_str()); }
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;

 private:
  std::wstring saved_;
};

TEST(SystemPath, MeasuresInCharactersAndGivesTheLongFormOnlyPastTheLimit) {
  const std::wstring deep = LR"(C:\)" + FolderName(150) + LR"(\)" + FolderName(150);
  struct Case {
    const char* name;
    std::wstring path;
    std::wstring expected;
  };
  const Case cases[] = {
      {"empty", L"", L""},
      {"short", LR"(C:\a\b.txt)", LR"(C:\a\b.txt)"},
      {"a device", L"NUL", L"NUL"},
      // 250 characters, 750 bytes in UTF-8: the limit counts characters.
      {"Chinese, under the limit", LR"(C:\)" + std::wstring(250, L'门'),
       LR"(C:\)" + std::wstring(250, L'门')},
      {"259 characters", LR"(C:\)" + std::wstring(256, L'x'), LR"(C:\)" + std::wstring(256, L'x')},
      {"260 characters", LR"(C:\)" + std::wstring(257, L'x'),
       LR"(\\?\C:\)" + std::wstring(257, L'x')},
      {"long", deep + L"\\a.txt", kLongPrefix + deep + L"\\a.txt"},
      // The long form is used as written: made full first.
      {"long, with .. and slashes", deep + L"/sub/../a.txt", kLongPrefix + deep + L"\\a.txt"},
      {"long, on the network", LR"(\\server\share\)" + FolderName(300),
       LR"(\\?\UNC\server\share\)" + FolderName(300)},
      {"already in the long form", kLongPrefix + deep, kLongPrefix + deep},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SystemPath(c.path), c.expected);
  }
  EXPECT_EQ(SystemPath(std::string_view("C:\\门店\\a.txt")), L"C:\\门店\\a.txt");
}

TEST(SystemPath, ARelativePathCountsWithTheCurrentFolder) {
  TempFolder base;
  const std::wstring folder = DeepFolder(base, 200);
  const CurrentFolder restore;
  if (!SetCurrentDirectoryW(folder.c_str())) {
    GTEST_SKIP() << "the current folder cannot be " << folder.size() << " characters long here";
  }
  const std::wstring name = FolderName(80) + L".txt";
  EXPECT_EQ(SystemPath(name), kLongPrefix + folder + L"\\" + name);
  EXPECT_EQ(SystemPath(std::wstring(L"a.txt")), L"a.txt");
}

// Every operation of the file layer at a path of 300 characters and more.
class LongPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = DeepFolder(base_, 300);
    ASSERT_GE(folder_.size(), 300u);
    ASSERT_TRUE(PutLong(folder_ + L"\\源.txt", "a----b"));
  }
  std::string Path(const wchar_t* name) const { return Utf8(folder_ + L"\\" + name); }

  TempFolder base_;
  std::wstring folder_;
};

TEST_F(LongPaths, WholeFilesAreReadWrittenAndFound) {
  const Text source(Path(L"源.txt"));
  EXPECT_TRUE(FileExists(source));
  EXPECT_TRUE(FileExists(Text(Path(L"*.txt"))));
  const WholeFile read = ReadWholeFile(source);
  EXPECT_TRUE(read.status.ok()) << "system code " << read.status.systemCode;
  EXPECT_EQ(read.bytes.view(), "a----b");

  const Text output(Path(L"输出.txt"));
  EXPECT_TRUE(WriteFileBytes(output, ByteSet("a\tb")));
  EXPECT_EQ(GetLong(folder_ + L"\\输出.txt"), "a\tb");
}

TEST_F(LongPaths, TheStreamingPathReadsReplacesAndIdentifies) {
  OpenedInput input = OpenInputFile(Path(L"源.txt"));
  ASSERT_TRUE(input.input) << "system code " << input.status.systemCode;
  EXPECT_EQ(input.input->ExpectedSize(), 6u);

  const std::string output = Path(L"输出.txt");
  OpenedOutput replacement = CreateReplacement(output);
  ASSERT_TRUE(replacement.output) << "system code " << replacement.status.systemCode;
  EXPECT_TRUE(replacement.output->Write("a\tb").ok());
  EXPECT_TRUE(replacement.output->Commit().ok());
  EXPECT_EQ(GetLong(folder_ + L"\\输出.txt"), "a\tb");

  EXPECT_TRUE(IdentifyFile(output).has_value());
  EXPECT_TRUE(SameFile(Path(L"源.txt"), Utf8(folder_ + L"\\sub\\..\\源.txt")));
  EXPECT_FALSE(SameFile(Path(L"源.txt"), output));
}

}  // namespace
}  // namespace dashtab::win
