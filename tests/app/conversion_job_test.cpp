// The conversion job on real files: the worked results, the output written
// whole, and the source kept safe when the output names the source itself.
#include "app/conversion_job.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "core/conversion.h"
#include "core/reference_replace.h"
#include "core/worked_conversions.h"
#include "platform/windows/files.h"
#include "platform/stream_files.h"
#include "platform/windows/handle.h"
#include "platform/windows/utf16.h"
#include "support/temp_folder.h"

namespace dashtab::app {
namespace {

using dashtab::testing::Hex;

class ConversionJobTest : public ::testing::Test {
 protected:
  Text Path(const std::string& name) const { return Text(folder_ + name); }
  void Write(const std::string& name, const std::string& bytes) {
    ASSERT_TRUE(win::WriteFileBytes(Path(name), ByteSet(bytes)));
  }
  std::string Read(const std::string& name) const {
    return std::string(win::ReadFileBytes(Path(name)).view());
  }

  // The job of one start; the completion box is not part of these tests.
  ConversionJob Job(const std::string& source, int selection, const std::string& output) const {
    ConversionJob job;
    job.source_path = Path(source);
    job.selection = selection;
    job.output_path = Path(output);
    job.output_is_source = source == output;
    return job;
  }

  dashtab::testing::TempFolder temp_folder_;
  // Ends in a backslash, as the messages join it to a name.
  const std::string folder_ = temp_folder_.Utf8() + "\\";
};

TEST_F(ConversionJobTest, GivesTheWorkedResults) {
  const auto& cases = testing::kWorkedConversions;
  for (const testing::WorkedConversion& c : cases) {
    SCOPED_TRACE(std::string(c.source) + " / " + std::to_string(c.selection));
    Write("源.txt", Hex(c.source));
    Write("输出.txt", "stale contents");
    EXPECT_EQ(ConvertFile(Job("源.txt", c.selection, "输出.txt")).failure,
              JobOutcome::Failure::kNone);
    EXPECT_EQ(Read("输出.txt"), Hex(c.output));
    EXPECT_EQ(Read("源.txt"), Hex(c.source)) << "the source is never touched";
  }
}

// Text in the ANSI code pages of East Asian Windows, made by the system's
// own encoder (GB18030, which Wine cannot encode, by hand, with its
// four-byte characters): converted as the double-byte rule always
// converted it (ConvertBytes on the whole file), and exactly, as the text
// converted before it is encoded.
TEST_F(ConversionJobTest, AnsiFilesConvertAsTheDoubleByteRuleAlwaysDid) {
  const auto encode = [](UINT codePage, const std::wstring& text) {
    const int size = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                        nullptr, nullptr);
    return bytes;
  };
  const auto dashes = [](std::wstring text) {
    for (std::size_t at = 0; (at = text.find(L'\t', at)) != std::wstring::npos;) {
      text.replace(at, 1, L"----");
    }
    return text;
  };
  struct Case {
    const char* name;
    std::string tabs;
    std::string dashes;
  };
  std::vector<Case> cases = {
      {"GB18030", Hex("C3 FB B3 C6 09 A2 E3 09 95 32 82 36 09 81 39 EE 39 0D 0A"),
       Hex("C3 FB B3 C6 2D 2D 2D 2D A2 E3 2D 2D 2D 2D 95 32 82 36 2D 2D 2D 2D 81 39 EE 39 0D 0A")}};
  const std::tuple<const char*, UINT, std::wstring> encoded[] = {
      {"GBK", 936, L"名称\t数量\t单价\r\n苹果\t12\t3.5\r\n"},
      {"Big5", 950, L"名稱\t數量\t單價\r\n蘋果\t許功蓋\r\n"},
      {"Shift-JIS", 932, L"名前\t表\tソ\t能\r\nリンゴ\t12\r\n"},
      {"EUC-KR", 949, L"이름\t수량\t가격\r\n사과\t12\r\n"},
  };
  for (const auto& [name, codePage, text] : encoded) {
    cases.push_back({name, encode(codePage, text), encode(codePage, dashes(text))});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.tabs.empty());
    for (const auto& [source, selection, exact] :
         {std::tuple{c.tabs, 1, c.dashes}, std::tuple{c.dashes, 0, c.tabs}}) {
      Write("源.txt", source);
      ASSERT_EQ(ConvertFile(Job("源.txt", selection, "输出.txt")).failure,
                JobOutcome::Failure::kNone);
      const ByteSet before = ConvertBytes(ByteSet(source), DirectionFromSelection(selection));
      EXPECT_EQ(Read("输出.txt"), before.view());
      EXPECT_EQ(Read("输出.txt"), exact);
    }
  }
}

// A source that cannot be read is a failure of the read, and the output
// keeps what it held: as a rule the empty file that the start command made.
TEST_F(ConversionJobTest, ASourceThatCannotBeReadFailsAndLeavesTheOutput) {
  Write("输出.txt", "");
  const JobOutcome outcome = ConvertFile(Job("源.txt", 0, "输出.txt"));
  EXPECT_EQ(outcome.failure, JobOutcome::Failure::kReading);
  EXPECT_EQ(outcome.status.error, FileError::kNoSuchFile);
  EXPECT_EQ(win::ReadFileBytes(Path("输出.txt")).size(), 0u);
  EXPECT_TRUE(win::FileExists(Path("输出.txt")));
  const std::string text(FailureText(Job("源.txt", 0, "输出.txt"), outcome).view());
  EXPECT_TRUE(text.starts_with(std::string("无法读取源文件：") + folder_ + "源.txt\n")) << text;
  EXPECT_GT(text.size(), std::string("无法读取源文件：").size() + folder_.size() + 10) << text;
}

TEST_F(ConversionJobTest, AnOutputThatCannotBeWrittenFails) {
  Write("源.txt", "a----b");
  const JobOutcome outcome = ConvertFile(Job("源.txt", 0, "no-such-folder\\输出.txt"));
  EXPECT_EQ(outcome.failure, JobOutcome::Failure::kWriting);
  EXPECT_EQ(outcome.status.error, FileError::kNoSuchFolder);
  const std::string text(FailureText(Job("源.txt", 0, "no-such-folder\\输出.txt"), outcome).view());
  EXPECT_TRUE(
      text.starts_with(std::string("无法写入输出文件：") + folder_ + "no-such-folder\\输出.txt\n"))
      << text;
}

// A folder or a pattern is no file: our words, not the system's "access
// denied" or "invalid name".
TEST_F(ConversionJobTest, AFolderOrAPatternIsNoFileInTheUsersWords) {
  Write("源.txt", "a----b");
  struct Case {
    std::string source;
    const char* reason;
  };
  const Case cases[] = {{"", "这是一个文件夹，不是文件"},
                        {"*.txt", "路径中含有通配符（* 或 ?），它不是一个文件"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    // Path("") is the test's folder itself.
    const ConversionJob job = Job(c.source, 0, "输出.txt");
    const JobOutcome outcome = ConvertFile(job);
    EXPECT_EQ(outcome.failure, JobOutcome::Failure::kReading);
    EXPECT_TRUE(
        std::string(FailureText(job, outcome).view()).ends_with(std::string("\n") + c.reason));
  }
}

// Every failure has words of its own, whether or not the system has any.
// kOther is the last value of FileError.
TEST(FailureWords, EveryFailureHasWords) {
  for (int value = 0; value <= static_cast<int>(FileError::kOther); ++value) {
    SCOPED_TRACE(value);
    const FailureWords words = WordsFor(static_cast<FileError>(value));
    ASSERT_NE(words.text, nullptr);
    EXPECT_GT(std::string(words.text).size(), 0u);
  }
}

// The second line of the error box: our words where the system's would
// mislead or where it has none, else the system's message, or for a
// failure of the program's own its own detail.
TEST_F(ConversionJobTest, TheReasonIsTheSystemsMessageExceptWhereOursAreBetter) {
  struct Case {
    const char* name;
    FileError error;
    const char* detail;
    DWORD code;
    const char* reason;  // null: the system's message for `code`
  };
  const Case cases[] = {
      {"a read-only file", FileError::kReadOnly, "", ERROR_ACCESS_DENIED, "这个文件是只读的"},
      {"a hidden file", FileError::kHiddenOrSystem, "", ERROR_ACCESS_DENIED,
       "这是一个隐藏文件或系统文件，不能用新文件覆盖"},
      {"a missing file", FileError::kNoSuchFile, "", ERROR_FILE_NOT_FOUND, nullptr},
      {"no memory", FileError::kNotEnoughMemory, "", ERROR_NOT_ENOUGH_MEMORY, nullptr},
      {"no system code", FileError::kNoSuchFile, "", 0, "找不到这个文件"},
      {"the program's own finding", FileError::kOther, "no free name for a temporary file", 0,
       "no free name for a temporary file"},
      {"nothing known", FileError::kOther, "", 0, "未知错误"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string reason = c.reason ? c.reason : SystemMessage(static_cast<long>(c.code));
    ASSERT_FALSE(reason.empty());
    const JobOutcome outcome{JobOutcome::Failure::kReading,
                             FileStatus{c.error, c.detail, static_cast<long>(c.code)}};
    const std::string text(FailureText(Job("源.txt", 0, "输出.txt"), outcome).view());
    EXPECT_TRUE(text.ends_with("\n" + reason)) << text;
  }
}

TEST_F(ConversionJobTest, AnEmptySourceIsASuccess) {
  Write("源.txt", "");
  Write("输出.txt", "stale");
  EXPECT_EQ(ConvertFile(Job("源.txt", 0, "输出.txt")).failure, JobOutcome::Failure::kNone);
  EXPECT_EQ(Read("输出.txt"), "");
}

// Under the double-byte rule a zero byte would end the text and lose the
// rest: the file is not converted, the output keeps what it held, and the
// box says where the zero byte is and what to do.
TEST_F(ConversionJobTest, AZeroByteFailsAndLeavesTheOutput) {
  struct Case {
    std::string source;
    std::uint64_t offset;
  };
  const Case cases[] = {{std::string("\0a----", 6), 0},
                        {std::string("x----y\0z----w", 13), 6},
                        {Hex("61 00 09 00 62 00"), 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    Write("源.txt", c.source);
    Write("输出.txt", "kept");
    const ConversionJob job = Job("源.txt", 0, "输出.txt");
    const JobOutcome outcome = ConvertFile(job);
    EXPECT_EQ(outcome.failure, JobOutcome::Failure::kZeroByte);
    EXPECT_EQ(outcome.zeroAt, c.offset);
    EXPECT_EQ(Read("输出.txt"), "kept");
    const std::string text(FailureText(job, outcome).view());
    EXPECT_TRUE(text.starts_with(std::string("无法转换源文件：") + folder_ + "源.txt\n")) << text;
    EXPECT_NE(text.find("偏移量 " + std::to_string(c.offset) + " "), std::string::npos) << text;
    EXPECT_NE(text.find("UTF-16"), std::string::npos) << text;
  }
}

TEST_F(ConversionJobTest, OutputOnTheSourceReplacesItWhole) {
  Write("源.txt", "a----b\r\nc--------d");
  EXPECT_EQ(ConvertFile(Job("源.txt", 0, "源.txt")).failure, JobOutcome::Failure::kNone);
  EXPECT_EQ(Read("源.txt"), "a\tb\r\nc\t\td");
}

TEST_F(ConversionJobTest, OutputOnTheSourceNeverEmptiesIt) {
  // A source that gives nothing to write: one that holds a zero byte, at
  // its start or after its first piece, and one held open for writing by
  // another handle, so that it cannot be read.
  for (const std::string& source :
       {Hex("00 61 2D 2D 2D 2D"), std::string(300 << 10, '-') + std::string(1, '\0') + "a--"}) {
    Write("源.txt", source);
    EXPECT_EQ(ConvertFile(Job("源.txt", 0, "源.txt")).failure, JobOutcome::Failure::kZeroByte);
    EXPECT_TRUE(Read("源.txt") == source);
  }

  Write("源.txt", "a----b");
  {
    win::UniqueFileHandle writer(CreateFileW(win::WideFromUtf8(Path("源.txt").view()).c_str(),
                                             GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                             nullptr));
    ASSERT_TRUE(writer);
    EXPECT_EQ(ConvertFile(Job("源.txt", 0, "源.txt")).failure, JobOutcome::Failure::kReading);
  }
  EXPECT_EQ(Read("源.txt"), "a----b");
}

}  // namespace
}  // namespace dashtab::app
