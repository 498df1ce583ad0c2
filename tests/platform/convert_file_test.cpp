// The one conversion of a file that both programs call: its count of the
// replacements, the side of each failure, what is left as it was and when
// the output is moved into place. Natively and under Wine alike.
#include "platform/convert_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/stream_files.h"
#include "support/folder_test.h"

namespace dashtab {
namespace {

using Failure = ConvertedFile::Failure;

class ConvertOneFileTest : public testing::FolderTest {
 protected:
  ConvertedFile Convert(const std::string& source, const std::string& output,
                        Direction direction = Direction::DashesToTab,
                        Encoding encoding = Encoding::kAuto) {
    FileConversion conversion;
    conversion.source = source;
    conversion.output = output;
    conversion.direction = direction;
    conversion.encoding = encoding;
    return ConvertOneFile(conversion);
  }

  // The same conversion with the source as its own output.
  ConvertedFile ConvertInPlace(const std::string& path, LeftAsItWas rule) {
    FileConversion conversion;
    conversion.source = path;
    conversion.output = path;
    conversion.leftAsItWas = rule;
    return ConvertOneFile(conversion);
  }
};

std::string Repeated(std::string_view unit, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) {
    text += unit;
  }
  return text;
}

// Counted as the conversion makes them, whatever the sizes would suggest:
// the lone lead byte that turning TABs into dashes drops at the very end,
// TABs and dashes that are second bytes, UTF-16 units, and files of many
// pieces whose cuts fall between a lead byte and its second byte's run.
TEST_F(ConvertOneFileTest, CountsTheReplacementsAsItConverts) {
  struct Case {
    const char* name;
    Direction direction;
    Encoding encoding;
    std::string source, result;
    std::uint64_t replacements;
  };
  const Direction toTab = Direction::DashesToTab;
  const Direction toDashes = Direction::TabToDashes;
  const Encoding dbcs = Encoding::kDbcs;
  const std::string manyDashes = Repeated("\xC3\xFB----x\xB0-----", 40000);
  const std::string manyTabs = Repeated("\xC3\xFB\tx\xB0\t", 60000);
  const Case cases[] = {
      {"empty", toTab, dbcs, "", "", 0},
      {"one run", toTab, dbcs, "ab----cd", "ab\tcd", 1},
      {"two runs", toTab, dbcs, "--------", "\t\t", 2},
      {"a dash left over", toTab, dbcs, "-----", "\t-", 1},
      {"a second byte dash", toTab, dbcs, "\xB0-----", "\xB0-\t", 1},
      {"a lone lead byte kept", toTab, dbcs, "----\x81", "\t\x81", 1},
      {"one TAB", toDashes, dbcs, "a\tb", "a----b", 1},
      {"a second byte TAB", toDashes, dbcs, "\xB0\t", "\xB0\t", 0},
      {"a lone lead byte dropped", toDashes, dbcs, "ab\x81", "ab", 0},
      {"a TAB and a lone lead byte", toDashes, dbcs, "\t\x81", "----", 1},
      {"utf-8", toDashes, Encoding::kUtf8, "\xE5\x90\x8D\t\t", "\xE5\x90\x8D--------", 2},
      {"utf-16le by its mark", toDashes, Encoding::kAuto, std::string("\xFF\xFE\x61\0\t\0", 6),
       std::string("\xFF\xFE\x61\0-\0-\0-\0-\0", 12), 1},
      {"utf-16be, an odd last byte", toTab, Encoding::kUtf16Be, std::string("\0-\0-\0-\0-\0-x", 11),
       std::string("\0\t\0-x", 5), 1},
      {"many pieces to TABs", toTab, dbcs, manyDashes, Repeated("\xC3\xFB\tx\xB0-\t", 40000),
       80000},
      {"many pieces to dashes", toDashes, dbcs, manyTabs + "\x81",
       Repeated("\xC3\xFB----x\xB0\t", 60000), 60000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string source = File("source.txt", c.source);
    const ConvertedFile converted = Convert(source, Path("result.txt"), c.direction, c.encoding);
    ASSERT_EQ(converted.failure, Failure::kNone);
    EXPECT_EQ(Contents(Path("result.txt")), c.result);
    EXPECT_EQ(converted.replacements, c.replacements);
    EXPECT_EQ(converted.bytesIn, c.source.size());
    EXPECT_EQ(converted.bytesOut, c.result.size());
  }
}

// Each failure says its side; the output stays as it was and nothing new
// stays beside it.
TEST_F(ConvertOneFileTest, TellsEachFailureBySide) {
  const std::string output = File("output.txt", "old");
  const std::string zero = File("zero.txt", std::string("a\tb\0c\td", 7));

  ConvertedFile missing = Convert(Path("missing.txt"), output);
  EXPECT_EQ(missing.failure, Failure::kReading);
  EXPECT_EQ(missing.status.error, FileError::kNoSuchFile);

  ConvertedFile nowhere = Convert(zero, Path("no-such-folder/out.txt"));
  EXPECT_EQ(nowhere.failure, Failure::kWriting);
  EXPECT_EQ(nowhere.status.error, FileError::kNoSuchFolder);

  ConvertedFile cut = Convert(zero, output, Direction::TabToDashes);
  EXPECT_EQ(cut.failure, Failure::kZeroByte);
  EXPECT_EQ(cut.zeroAt, 3u);
  EXPECT_FALSE(cut.output);

  EXPECT_EQ(Contents(output), "old");
  EXPECT_EQ(Names(), (std::vector<std::string>{"output.txt", "zero.txt"}));
}

// Converted into itself, a file is left as the rule says, not replaced:
// the same file, not a new one that holds the same bytes.
TEST_F(ConvertOneFileTest, LeavesAFileAsItWasAsTheRuleSays) {
  struct Case {
    LeftAsItWas rule;
    std::string bytes, result;
    bool sameFile;
  };
  const Case cases[] = {
      {LeftAsItWas::kNever, "no dashes", "no dashes", false},
      {LeftAsItWas::kWhenEmpty, "", "", true},
      {LeftAsItWas::kWhenEmpty, "no dashes", "no dashes", false},
      {LeftAsItWas::kWhenUnchanged, "no dashes", "no dashes", true},
      {LeftAsItWas::kWhenUnchanged, "a----b", "a\tb", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.rule));
    SCOPED_TRACE(c.bytes);
    const std::string path = File("file.txt", c.bytes);
    const std::optional<FileIdentity> before = IdentifyFile(path);
    const ConvertedFile converted = ConvertInPlace(path, c.rule);
    EXPECT_EQ(converted.failure, Failure::kNone);
    EXPECT_FALSE(converted.output);
    EXPECT_EQ(Contents(path), c.result);
    EXPECT_EQ(IdentifyFile(path) == before, c.sameFile);
    EXPECT_EQ(Names(), std::vector<std::string>{"file.txt"});
  }
}

// Left to the caller, staged or not, the output takes the converted text
// only at its Commit.
TEST_F(ConvertOneFileTest, LeavesTheCommitToTheCallerWhenAsked) {
  for (const CommitAt at : {CommitAt::kAfterStage, CommitAt::kByTheCaller}) {
    SCOPED_TRACE(static_cast<int>(at));
    const std::string output = File("output.txt", "old");
    FileConversion conversion;
    conversion.source = File("source.txt", "a----b");
    conversion.output = output;
    conversion.commitAt = at;
    ConvertedFile converted = ConvertOneFile(conversion);
    ASSERT_EQ(converted.failure, Failure::kNone);
    ASSERT_TRUE(converted.output);
    EXPECT_EQ(Contents(output), "old");
    EXPECT_TRUE(converted.output->Commit().ok());
    EXPECT_EQ(Contents(output), "a\tb");
  }
}

}  // namespace
}  // namespace dashtab
