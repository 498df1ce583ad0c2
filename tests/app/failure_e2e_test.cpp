// The window program end to end when a conversion cannot be done: each
// failure ends in the error box, never in the completion box, and the
// files hold what they must; the source converted into itself keeps the
// command line's guarantees; and every kind of file is converted exactly
// in its own encoding, or refused where a zero byte would cut it.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "core/reference_replace.h"
#include "window_driver.h"

namespace e2e {
namespace {

constexpr wchar_t kCaption[] = L"----转为制表符";
constexpr wchar_t kFailureCaption[] = L"转换失败";
constexpr wchar_t kCompletionPrefix[] = L"替换成功！替换后的文件已经保存在：";

std::wstring ProgramFile() {
  const std::wstring unix_path = EnvironmentVariable(L"DASHTAB_PROGRAM");
  return unix_path.empty() ? std::wstring() : WindowsPathFromUnix(Utf8FromWide(unix_path));
}

bool IsFailureBox(HWND dialog) {
  return Caption(dialog) == kFailureCaption;
}
bool IsCompletionBox(HWND dialog) {
  return Caption(dialog).starts_with(kCompletionPrefix);
}
bool IsEndOfJob(HWND dialog) {
  return IsFailureBox(dialog) || IsCompletionBox(dialog);
}

class FailureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::wstring program_file = ProgramFile();
    ASSERT_FALSE(program_file.empty()) << "DASHTAB_PROGRAM names no program";
    program_ = std::make_unique<Program>(program_file, folder_.Path(), folder_.Path());
    ASSERT_TRUE(program_->Started());
    controls_ = FindControls(program_->WaitForWindow(kCaption));
    ASSERT_TRUE(controls_.window && controls_.Complete()) << "no window with its controls";
  }

  std::wstring File(std::wstring_view name) const { return folder_.File(name); }
  std::set<std::wstring> Entries() const {
    const auto entries = folder_.Entries();
    return {entries.begin(), entries.end()};
  }

  // Starts a conversion and answers the save dialog; `meanwhile` runs while
  // the dialog is up, after the start command has found the source.
  void Start(
      const std::wstring& source, const std::wstring& output,
      const std::function<void()>& meanwhile = [] {}, int selection = 0) {
    ASSERT_TRUE(ClickStart(controls_, source, selection));
    HWND dialog =
        WaitForOwnedDialog(controls_.window, [](HWND d) { return FileNameField(d) != nullptr; });
    ASSERT_NE(dialog, nullptr) << "no save dialog";
    meanwhile();
    ASSERT_TRUE(ConfirmFileDialog(dialog, output)) << "the save dialog stayed open";
  }

  // The box that ends the job, read and closed; the first error box of a
  // run, or one with a picture name of its own, saved as a screenshot.
  std::optional<MessageBoxContents> EndOfJob(std::string_view picture = {}) {
    HWND box = WaitForOwnedDialog(controls_.window, IsEndOfJob);
    if (!box) {
      ADD_FAILURE() << "neither the error box nor the completion box came";
      return std::nullopt;
    }
    MessageBoxContents contents = ReadMessageBox(box);
    if (IsFailureBox(box) && (!shot_ || !picture.empty())) {
      shot_ = true;
      Sync(box);
      const std::string file =
          SaveScreenshot(picture.empty() ? "error-box" : picture, ScreenRect(box));
      std::cout << "screenshot of the error box: " << file << "\n";
    }
    PressDialogButton(box, IDOK);
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(box); })) << "the box stayed open";
    return contents;
  }

  // The error box of a job with what it names and why.
  void ExpectFailureBox(const std::wstring& what, const std::wstring& path,
                        const std::wstring& reason = {}) {
    const std::optional<MessageBoxContents> box = EndOfJob();
    ASSERT_TRUE(box);
    ASSERT_EQ(box->caption, kFailureCaption) << "not the error box: " << Utf8FromWide(box->caption);
    const std::wstring head = what + path + L"\n";
    EXPECT_TRUE(box->text.starts_with(head)) << Utf8FromWide(box->text);
    EXPECT_GT(box->text.size(), head.size()) << "no reason is given";
    if (!reason.empty()) {
      EXPECT_EQ(box->text, head + reason);
    }
    EXPECT_TRUE(box->has_icon) << "the error icon is missing";
    EXPECT_EQ(box->button_ids, std::vector<int>{IDOK});
  }

  TempFolder folder_;
  std::unique_ptr<Program> program_;
  MainWindowControls controls_;
  static inline bool shot_ = false;  // one screenshot of the error box per run
};

constexpr wchar_t kCannotRead[] = L"无法读取源文件：";
constexpr wchar_t kCannotWrite[] = L"无法写入输出文件：";

TEST_F(FailureTest, ASourceThatCannotBeReadEndsInTheErrorBoxAndAnEmptyOutput) {
  CreateDirectoryW(File(L"folder").c_str(), nullptr);
  WriteBytes(File(L"match.txt"), "a----b");
  dashtab::win::UniqueFileHandle held;
  const std::wstring gone = File(L"gone.txt");
  const std::wstring locked = File(L"locked.txt");
  struct Case {
    const char* name;
    std::wstring source;
    std::function<void()> meanwhile;
    std::wstring reason;  // when it is the program's own
  };
  const Case cases[] = {
      {"a folder", File(L"folder"), [] {}, L"这是一个文件夹，不是文件"},
      {"a pattern that matches a file", File(L"mat*.txt"), [] {},
       L"路径中含有通配符（* 或 ?），它不是一个文件"},
      {"removed after the click", gone, [&] { EXPECT_TRUE(DeleteFileW(gone.c_str())); }, {}},
      {"held open for writing by another program",
       locked,
       [&] {
         held.reset(CreateFileW(locked.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr));
         EXPECT_TRUE(held.valid());
       },
       {}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(gone, "a----b");
    WriteBytes(locked, "a----b");
    const std::wstring output = File(L"out" + std::to_wstring(++n) + L".txt");
    Start(c.source, output, c.meanwhile);
    ExpectFailureBox(kCannotRead, c.source, c.reason);
    EXPECT_EQ(FileLength(output), 0) << "the output made by the start command stays empty";
    held.reset();
  }
}

TEST_F(FailureTest, AnOutputHeldOpenByAnotherProgramEndsInTheErrorBox) {
  const std::wstring source = File(L"source.txt");
  const std::wstring output = File(L"held.txt");
  WriteBytes(source, "a----b");
  WriteBytes(output, "");
  dashtab::win::UniqueFileHandle held(
      CreateFileW(output.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held);
  Start(source, output);
  ExpectFailureBox(kCannotWrite, output);
  held.reset();
  EXPECT_EQ(FileLength(output), 0);
  EXPECT_EQ(ReadBytes(source), "a----b");
}

// Nothing to convert is no failure: the empty result is right.
TEST_F(FailureTest, AnEmptySourceEndsInTheCompletionBox) {
  const std::wstring source = File(L"source.txt");
  const std::wstring output = File(L"output.txt");
  WriteBytes(source, "");
  WriteBytes(output, "");
  Start(source, output);
  const std::optional<MessageBoxContents> box = EndOfJob();
  ASSERT_TRUE(box);
  EXPECT_EQ(box->caption, kCompletionPrefix + output);
  EXPECT_EQ(box->text, L"提示");
  EXPECT_FALSE(box->has_icon);
  EXPECT_EQ(FileLength(output), 0);
}

constexpr wchar_t kCannotConvert[] = L"无法转换源文件：";

std::string Utf16(std::string_view ascii, bool bigEndian) {
  std::string units;
  for (const char c : ascii) {
    units += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
  }
  return units;
}

// The files that users have, each converted exactly in its own encoding:
// a byte-order mark decides, else well-formed UTF-8, else the double-byte
// rule, under which a zero byte would end the text and lose the rest; such
// a file ends in the error box, and the output (or the source, converted
// into itself) stays as it was.
TEST_F(FailureTest, EachKindOfFileConvertsExactlyOrEndsInTheErrorBox) {
  using dashtab::testing::Hex;
  const std::string le = "\xFF\xFE", be = "\xFE\xFF", bom8 = "\xEF\xBB\xBF";
  const std::string pairLe = Hex("3D D8 00 DE");                    // U+1F600
  const std::string name = "\xE5\x90\x8D", value = "\xE5\x80\xBC";  // 名, 值 in UTF-8
  const std::string asciiPiece = [] {
    std::string text;
    while (text.size() < (std::size_t{300} << 10)) {
      text += "id\tqty\r\n";
    }
    return text;
  }();
  const std::string asciiPieceDashes = [&] {
    std::string text;
    for (const char c : asciiPiece) {
      text += c == '\t' ? std::string("----") : std::string(1, c);
    }
    return text;
  }();
  struct Case {
    const char* what;
    std::string source;
    int selection;
    bool intoItself;
    std::string output;         // when it converts
    std::optional<int> zeroAt;  // when it ends in the error box
  };
  const Case cases[] = {
      {"UTF-16LE with its mark",
       le + Utf16("Name\tQty\r\n", false),
       1,
       false,
       le + Utf16("Name----Qty\r\n", false),
       {}},
      {"UTF-16LE with its mark, back",
       le + Utf16("a--------b", false),
       0,
       false,
       le + Utf16("a\t\tb", false),
       {}},
      {"UTF-16LE, the worked row",
       Hex("FF FE 61 00 09 00"),
       1,
       false,
       Hex("FF FE 61 00 2D 00 2D 00 2D 00 2D 00"),
       {}},
      {"UTF-16BE with its mark",
       be + Utf16("a\tb", true),
       1,
       false,
       be + Utf16("a----b", true),
       {}},
      {"UTF-16BE with its mark, back",
       be + Utf16("----a", true),
       0,
       false,
       be + Utf16("\ta", true),
       {}},
      {"a surrogate pair next to a TAB",
       le + pairLe + Utf16("\t", false) + pairLe,
       1,
       false,
       le + pairLe + Utf16("----", false) + pairLe,
       {}},
      {"UTF-8 without a mark",
       name + "\t" + value + "\r\n",
       1,
       false,
       name + "----" + value + "\r\n",
       {}},
      {"UTF-8 without a mark, back", name + "----" + value, 0, false, name + "\t" + value, {}},
      {"UTF-8 with its mark",
       Hex("EF BB BF 09 61 09"),
       1,
       false,
       Hex("EF BB BF 2D 2D 2D 2D 61 2D 2D 2D 2D"),
       {}},
      {"UTF-8 with its mark, back",
       bom8 + "----" + name + "----",
       0,
       false,
       bom8 + "\t" + name + "\t",
       {}},
      {"UTF-8 whose first Chinese character comes after the first piece",
       asciiPiece + name + "\t" + value,
       1,
       false,
       asciiPieceDashes + name + "----" + value,
       {}},
      {"GBK with a malformed lead byte before a TAB",
       Hex("61 81 09 62 D6 D0 09 CE C4"),
       1,
       false,
       Hex("61 81 09 62 D6 D0 2D 2D 2D 2D CE C4"),
       {}},
      {"UTF-16LE with its mark, into itself",
       le + Utf16("a\tb", false),
       1,
       true,
       le + Utf16("a----b", false),
       {}},
      {"a zero byte in the middle", std::string("x----y\0z----w", 13), 0, false, {}, 6},
      {"a zero byte at the start", std::string("\0a----b", 7), 0, false, {}, 0},
      {"UTF-16LE without its mark", Hex("61 00 09 00 62 00"), 1, false, {}, 1},
      {"a zero byte, into itself", std::string("x----y\0z----w", 13), 0, true, {}, 6},
  };
  int n = 0;
  bool pictured = false;  // the first zero byte's box
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring source = File(L"源" + std::to_wstring(++n) + L".txt");
    const std::wstring output =
        c.intoItself ? source : File(L"结果" + std::to_wstring(n) + L".txt");
    WriteBytes(source, c.source);
    auto before = Entries();
    before.insert(output.substr(output.rfind(L'\\') + 1));  // made by the start command
    Start(
        source, output, [] {}, c.selection);
    if (c.zeroAt) {
      const std::wstring offset = L"偏移量 " + std::to_wstring(*c.zeroAt) + L" ";
      const std::optional<MessageBoxContents> box =
          EndOfJob(std::exchange(pictured, true) ? "" : "zero-byte-box");
      ASSERT_TRUE(box);
      ASSERT_EQ(box->caption, kFailureCaption) << Utf8FromWide(box->caption);
      EXPECT_TRUE(box->text.starts_with(kCannotConvert + source + L"\n"))
          << Utf8FromWide(box->text);
      EXPECT_NE(box->text.find(offset), std::wstring::npos) << Utf8FromWide(box->text);
      EXPECT_NE(box->text.find(L"UTF-16"), std::wstring::npos) << Utf8FromWide(box->text);
      EXPECT_TRUE(box->has_icon);
      EXPECT_EQ(box->button_ids, std::vector<int>{IDOK});
      EXPECT_TRUE(ReadBytes(source) == c.source) << "the source changed";
      if (!c.intoItself) {
        EXPECT_EQ(FileLength(output), 0) << "the output made by the start command stays empty";
      }
    } else {
      const std::optional<MessageBoxContents> box = EndOfJob();
      ASSERT_TRUE(box);
      EXPECT_EQ(box->caption, kCompletionPrefix + output);
      EXPECT_TRUE(ReadBytes(output) == c.output) << "the output is not the exact conversion";
      if (!c.intoItself) {
        EXPECT_TRUE(ReadBytes(source) == c.source) << "the source changed";
      }
    }
    EXPECT_EQ(Entries(), before) << "a file was left behind";
  }
}

TEST_F(FailureTest, AReadOnlySourceConvertedIntoItselfIsRefusedAndLeftAsItWas) {
  const std::wstring source = File(L"read-only.txt");
  WriteBytes(source, "a----b");
  ASSERT_TRUE(SetFileAttributesW(source.c_str(), FILE_ATTRIBUTE_READONLY));
  const auto before = Entries();
  Start(source, source);
  ExpectFailureBox(kCannotWrite, source, L"这个文件是只读的");
  EXPECT_EQ(ReadBytes(source), "a----b");
  EXPECT_EQ(GetFileAttributesW(source.c_str()) & FILE_ATTRIBUTE_READONLY,
            static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(Entries(), before) << "a file was left behind";
}

TEST_F(FailureTest, AHiddenSourceConvertedIntoItselfStaysHidden) {
  const std::wstring source = File(L"hidden.txt");
  WriteBytes(source, "a----b");
  ASSERT_TRUE(SetFileAttributesW(source.c_str(), FILE_ATTRIBUTE_HIDDEN));
  const auto before = Entries();
  Start(source, source);
  const std::optional<MessageBoxContents> box = EndOfJob();
  ASSERT_TRUE(box);
  EXPECT_TRUE(box->caption.starts_with(kCompletionPrefix)) << Utf8FromWide(box->caption);
  EXPECT_EQ(ReadBytes(source), "a\tb");
  EXPECT_TRUE(GetFileAttributesW(source.c_str()) & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(Entries(), before) << "a file was left behind";
}

// Closing the window ends the process, and with it a job that is still
// writing the source's new copy: the system removes that copy, so the
// folder holds what it held, and the source is whole, old or new.
TEST_F(FailureTest, ClosingTheWindowWhileTheSourceIsReplacedLeavesNoFileBehind) {
  const std::wstring source = File(L"source.txt");
  const std::string old_bytes = [] {
    std::string unit = "a----b\r\n", bytes;
    bytes.reserve(std::size_t{512} << 20);
    while (bytes.size() < (std::size_t{512} << 20))
      bytes += unit;
    return bytes;
  }();
  WriteBytes(source, old_bytes);
  const auto before = Entries();
  Start(source, source);
  // The new copy appears beside the source while the job writes it. Only
  // once it holds bytes is the system set to remove it with its handle: a
  // close in the instant between its making and that is not this case.
  const bool seen = WaitFor([&] {
    for (const std::wstring& name : Entries()) {
      if (!before.contains(name) && FileLength(File(name)).value_or(0) > 0) {
        return true;
      }
    }
    return false;
  });
  PostMessageW(controls_.window, WM_CLOSE, 0, 0);
  EXPECT_EQ(program_->WaitForExit(), 0u);
  EXPECT_TRUE(seen) << "the job ended before its new file was seen";
  EXPECT_EQ(Entries(), before) << "a file was left behind";
  const std::optional<long long> length = FileLength(source);
  EXPECT_TRUE(length == static_cast<long long>(old_bytes.size()) ||
              length == static_cast<long long>(old_bytes.size() / 8 * 5))
      << "the source is neither the old nor the new whole: " << length.value_or(-1);
}

// Beyond the 32-bit lengths of a whole-file read: streamed, in memory that
// stays the same for any size. Slow (it writes 2 GiB and reads back 1.3),
// so it runs as a test of its own, and only where the disk has room.
TEST_F(FailureTest, LargeFileOf2GiBOrMoreConverts) {
  constexpr std::string_view kUnit = "a----b\r\n";
  constexpr std::string_view kConvertedUnit = "a\tb\r\n";
  constexpr long long kUnits = ((1LL << 31) / kUnit.size()) + 1024;  // just over 2 GiB
  constexpr long long kUnitsPerPiece = 1 << 17;
  ULARGE_INTEGER free_bytes{};
  ASSERT_TRUE(GetDiskFreeSpaceExW(folder_.Path().c_str(), &free_bytes, nullptr, nullptr));
  if (free_bytes.QuadPart < (6ULL << 30)) {
    GTEST_SKIP() << "less than 6 GiB free on the disk";
  }
  const std::wstring source = File(L"large.txt");
  const std::wstring output = File(L"large-out.txt");
  {
    std::string piece;
    for (long long i = 0; i < kUnitsPerPiece; ++i)
      piece += kUnit;
    dashtab::win::UniqueFileHandle file(
        CreateFileW(source.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(file);
    for (long long done = 0; done < kUnits; done += kUnitsPerPiece) {
      const DWORD size = static_cast<DWORD>(std::min(kUnitsPerPiece, kUnits - done) * kUnit.size());
      DWORD written = 0;
      ASSERT_TRUE(WriteFile(file.get(), piece.data(), size, &written, nullptr) && written == size);
    }
  }
  ASSERT_GE(FileLength(source), 1LL << 31);

  Start(source, output);
  const std::optional<MessageBoxContents> box = [&] {
    // The conversion takes a while; the window stays usable meanwhile.
    HWND found = WaitForOwnedDialog(controls_.window, IsEndOfJob, 10 * 60 * 1000);
    EXPECT_TRUE(Sync(controls_.window)) << "the window did not answer";
    return found ? std::optional(ReadMessageBox(found)) : std::nullopt;
  }();
  ASSERT_TRUE(box) << "no box after ten minutes";
  EXPECT_EQ(box->caption, kCompletionPrefix + output);
  DeleteFileW(source.c_str());

  ASSERT_EQ(FileLength(output), kUnits * static_cast<long long>(kConvertedUnit.size()));
  std::string expected;
  for (long long i = 0; i < kUnitsPerPiece; ++i)
    expected += kConvertedUnit;
  dashtab::win::UniqueFileHandle file(CreateFileW(output.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                                  nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(file);
  std::string got(expected.size(), '\0');
  for (long long done = 0; done < kUnits; done += kUnitsPerPiece) {
    const DWORD size =
        static_cast<DWORD>(std::min(kUnitsPerPiece, kUnits - done) * kConvertedUnit.size());
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(file.get(), got.data(), size, &read, nullptr) && read == size);
    ASSERT_EQ(std::string_view(got.data(), size), std::string_view(expected.data(), size))
        << "at unit " << done;
  }
}

}  // namespace
}  // namespace e2e
