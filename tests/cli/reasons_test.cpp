// The command line's words for each failure, exactly as its messages say
// them.
#include "cli/reasons.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace dashtab::cli {
namespace {

TEST(DescribeFileStatus, EachFailureInItsOwnWords) {
  const struct {
    FileError error;
    const char* words;
  } cases[] = {
      {FileError::kNone, "no error"},
      {FileError::kNoSuchFile, "no such file"},
      {FileError::kNoSuchFolder, "no such folder"},
      {FileError::kIsADirectory, "is a directory"},
      {FileError::kIsAPattern, "a name with * or ? names no file"},
      {FileError::kPermissionDenied, "permission denied"},
      {FileError::kReadOnly, "permission denied (a read-only file)"},
      {FileError::kHiddenOrSystem, "permission denied (a hidden or system file)"},
      {FileError::kDiskFull, "disk full"},
      {FileError::kFileTooLarge, "file too large"},
      {FileError::kInUse, "the file is in use by another program"},
      {FileError::kNotEnoughMemory, "not enough memory"},
      {FileError::kOutputIsInput, "the output is the input (use --in-place to replace a file)"},
      {FileError::kOther, "unknown error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    // The system's number does not change our words.
    EXPECT_EQ(DescribeFileStatus({c.error, {}, 0}), c.words);
    EXPECT_EQ(DescribeFileStatus({c.error, {}, 5}), c.words);
  }
}

// kOther is the last value of FileError: every value has words, no two
// the same.
TEST(DescribeFileStatus, EveryFailureHasWordsOfItsOwn) {
  std::set<std::string> seen;
  for (int value = 0; value <= static_cast<int>(FileError::kOther); ++value) {
    SCOPED_TRACE(value);
    const std::string words = DescribeFileStatus({static_cast<FileError>(value), {}, 0});
    EXPECT_FALSE(words.empty());
    EXPECT_TRUE(seen.insert(words).second) << words;
  }
}

// Any other failure is told in the system's own words.
TEST(DescribeFileStatus, AnyOtherFailureInTheSystemsWords) {
  EXPECT_EQ(DescribeFileStatus({FileError::kOther, "Input/output error", 5}), "Input/output error");
  // The detail belongs to kOther alone.
  EXPECT_EQ(DescribeFileStatus({FileError::kDiskFull, "ignored", 28}), "disk full");
}

}  // namespace
}  // namespace dashtab::cli
