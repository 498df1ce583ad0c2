// The file layer behind the streaming path, the same tests on both
// platforms: natively against the POSIX twin, under Wine against the
// Windows implementation. What only one platform has is marked so.
#include "platform/stream_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/folder_test.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/windows/handle.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace dashtab {
namespace {

namespace fs = std::filesystem;
using testing::PathFromUtf8;

// A fresh folder per test, as the command line's tests have it.
class StreamFiles : public testing::FolderTest {
 protected:
  // Writes the bytes through a replacement and commits it.
  FileStatus Replace(const std::string& path, std::string_view bytes) const {
    OpenedOutput target = CreateReplacement(path);
    if (!target.output) {
      return target.status;
    }
    if (FileStatus written = target.output->Write(bytes); !written.ok()) {
      return written;
    }
    return target.output->Commit();
  }
};

TEST_F(StreamFiles, AReplacementSwapsInTheNewBytesAndLeavesNothingElse) {
  const std::string target = File("目标.txt", std::string(100, 'x'));
  EXPECT_TRUE(Replace(target, std::string_view("a\0b", 3)).ok());
  EXPECT_EQ(Contents(target), std::string("a\0b", 3));
  EXPECT_TRUE(Replace(target, "").ok());
  EXPECT_EQ(Contents(target), "");
  EXPECT_TRUE(Replace(Path("new.txt"), "new").ok());
  EXPECT_EQ(Contents(Path("new.txt")), "new");
  EXPECT_EQ(Names(), (std::vector<std::string>{"new.txt", "目标.txt"}));
}

TEST_F(StreamFiles, AReplacementOfABareNameWorksInTheCurrentFolder) {
  const fs::path previous = fs::current_path();
  fs::current_path(folder_);
  File("bare.txt", "old");
  EXPECT_TRUE(Replace("bare.txt", "new").ok());
  fs::current_path(previous);
  EXPECT_EQ(Contents(Path("bare.txt")), "new");
  EXPECT_EQ(Names(), std::vector<std::string>{"bare.txt"});
}

// Whatever happens before Commit, the target stays as it was and the new
// file goes.
TEST_F(StreamFiles, AReplacementNotCommittedLeavesTheTargetAsItWas) {
  const std::string target = File("target.txt", "keep");
  {
    OpenedOutput replacement = CreateReplacement(target);
    ASSERT_TRUE(replacement.output);
    ASSERT_TRUE(replacement.output->Write("new bytes").ok());
    EXPECT_EQ(Names().size(), 2u) << "the new file stands beside the target while it is written";
  }
  EXPECT_EQ(Contents(target), "keep");
  EXPECT_EQ(Names(), std::vector<std::string>{"target.txt"});
}

TEST_F(StreamFiles, AReplacementThatCannotBeMadeSaysWhy) {
  fs::create_directories(folder_ / "sub");
  File("sub/inside.txt", "keep");
  struct Case {
    std::string path;
    FileError error;
  };
  const Case cases[] = {
      {Path("sub"), FileError::kIsADirectory},
      {Path("no-such-folder/out.txt"), FileError::kNoSuchFolder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const OpenedOutput target = CreateReplacement(c.path);
    EXPECT_FALSE(target.output);
    EXPECT_EQ(target.status.error, c.error);
    EXPECT_NE(target.status.systemCode, 0);
  }
  EXPECT_EQ(Contents(Path("sub/inside.txt")), "keep");
  EXPECT_EQ(Names(), std::vector<std::string>{"sub"});
}

TEST_F(StreamFiles, AnInputIsReadToItsEndOrSaysWhyNot) {
  const std::string source = File("源.txt", "a----b");
  OpenedInput opened = OpenInputFile(source);
  ASSERT_TRUE(opened.input) << "system code " << opened.status.systemCode;
  EXPECT_EQ(opened.input->ExpectedSize(), 6u);
  char bytes[16];
  EXPECT_EQ(opened.input->Read(bytes, sizeof(bytes)).got, 6u);
  EXPECT_EQ(opened.input->Read(bytes, sizeof(bytes)).got, 0u);

  fs::create_directories(folder_ / "sub");
  struct Case {
    std::string path;
    FileError error;
  };
  const Case cases[] = {
      {Path("missing.txt"), FileError::kNoSuchFile},
      {Path("no-such-folder/a.txt"), FileError::kNoSuchFile},
      {Path("sub"), FileError::kIsADirectory},
#ifdef _WIN32
      {Path("*.txt"), FileError::kIsAPattern},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const OpenedInput failed = OpenInputFile(c.path);
    EXPECT_FALSE(failed.input);
    EXPECT_EQ(failed.status.error, c.error);
    EXPECT_NE(failed.status.systemCode, 0);
  }
}

TEST_F(StreamFiles, IdentityComparesTheFilesNotTheNames) {
  const std::string a = File("a.txt", "same bytes");
  const std::string b = File("b.txt", "same bytes");
  fs::create_hard_link(folder_ / "a.txt", folder_ / "link.txt");
  fs::create_directories(folder_ / "sub");
  struct Case {
    std::string first, second;
    bool same;
  };
  const Case cases[] = {
      {a, a, true},
      {a, Path("./a.txt"), true},
      {a, Path("sub/../a.txt"), true},
      {a, Path("link.txt"), true},
      {a, b, false},
      {a, Path("missing.txt"), false},
      {Path("missing.txt"), Path("missing.txt"), false},
      {a, "", false},
      {"", "", false},
#ifdef _WIN32
      {a, Path("A.TXT"), true},
      {a, Path(".\\a.txt"), true},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first + " | " + c.second);
    EXPECT_EQ(SameFile(c.first, c.second), c.same);
    EXPECT_EQ(SameFile(c.second, c.first), c.same);
  }
}

// The streaming path between two files through the layer: the conversion
// is committed whole.
TEST_F(StreamFiles, ConvertStreamBetweenFiles) {
  const std::string source = File("in.txt", "a----b\r\n\xB0-----");
  OpenedInput input = OpenInputFile(source);
  OpenedOutput output = CreateReplacement(Path("out.txt"));
  ASSERT_TRUE(input.input && output.output);
  const Streamed streamed =
      ConvertStream(*input.input, *output.output, Direction::DashesToTab, [](std::uint64_t) {});
  EXPECT_TRUE(streamed.read.ok());
  EXPECT_TRUE(streamed.written.ok());
  input.input.reset();
  EXPECT_TRUE(output.output->Commit().ok());
  EXPECT_EQ(Contents(Path("out.txt")), "a\tb\r\n\xB0-\t");
}

// An input like /dev/zero with a few bytes of text at its start: every
// read fills the room it is given. It ends only after many reads, so that
// a stream that reads on still ends, and fails the test.
class ZeroesAfterText final : public Input {
 public:
  std::uint64_t ExpectedSize() const override { return 0; }
  ReadPiece Read(char* into, std::size_t most) override {
    if (reads_ == kReadsBeforeTheEnd) {
      return {0, {}};
    }
    std::fill_n(into, most, '\0');
    if (reads_++ == 0) {
      kText.copy(into, std::min(most, kText.size()));
    }
    return {most, {}};
  }
  int reads() const { return reads_; }

  static constexpr std::string_view kText = "a----b";

 private:
  static constexpr int kReadsBeforeTheEnd = 1000;
  int reads_ = 0;
};

// Gathers what is written.
class CollectedOutput final : public Output {
 public:
  FileStatus Write(std::string_view bytes) override {
    bytes_ += bytes;
    return {};
  }
  FileStatus Commit() override { return {}; }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// The text ends at the first zero byte, and nothing after it is read.
TEST_F(StreamFiles, ConvertStreamStopsReadingAtTheZeroByte) {
  ZeroesAfterText input;
  CollectedOutput output;
  const Streamed streamed =
      ConvertStream(input, output, Direction::DashesToTab, [](std::uint64_t) {});
  EXPECT_TRUE(streamed.read.ok());
  EXPECT_TRUE(streamed.written.ok());
  EXPECT_EQ(output.bytes(), "a\tb");
  ASSERT_TRUE(streamed.zeroAt);
  EXPECT_EQ(*streamed.zeroAt, ZeroesAfterText::kText.size());
  EXPECT_EQ(streamed.bytesIn, ZeroesAfterText::kText.size());
  EXPECT_EQ(input.reads(), 1);
}

TEST_F(StreamFiles, TheSystemHasWordsForItsErrors) {
  const OpenedInput failed = OpenInputFile(Path("missing.txt"));
  EXPECT_FALSE(SystemMessage(failed.status.systemCode).empty());
  EXPECT_FALSE(SystemMessage(failed.status.systemCode).ends_with("\n"));
}

#ifndef _WIN32
// A descriptor the test opens on a file, closed at the end.
class OpenedFile {
 public:
  OpenedFile(const std::string& path, int flags) : fd_(::open(path.c_str(), flags)) {}
  OpenedFile(const OpenedFile&) = delete;
  OpenedFile& operator=(const OpenedFile&) = delete;
  ~OpenedFile() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

ino_t Inode(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// A path that names a descriptor of the process names the descriptor, not
// the file it has open: written into where the descriptor stands, in its
// mode, never replaced.
TEST_F(StreamFiles, OnPosixADescriptorNamedByPathIsWrittenInto) {
  const std::string log = File("log.txt", "earlier\n");
  const ino_t inode = Inode(log);
  const OpenedFile appending(log, O_WRONLY | O_APPEND);
  ASSERT_GE(appending.fd(), 0);
  const std::string number = std::to_string(appending.fd());
  ASSERT_EQ(::symlink(("/proc/self/fd/" + number).c_str(), Path("link").c_str()), 0);
  for (const std::string& path : {"/dev/fd/" + number, Path("link")}) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(IsWrittenInto(path));
    EXPECT_TRUE(Replace(path, "new\n").ok());
  }
  EXPECT_EQ(Contents(log), "earlier\nnew\nnew\n");
  EXPECT_EQ(Inode(log), inode);

  // Open for reading only, it cannot take the bytes: refused, untouched.
  const OpenedFile reading(log, O_RDONLY);
  ASSERT_GE(reading.fd(), 0);
  EXPECT_FALSE(Replace("/dev/fd/" + std::to_string(reading.fd()), "lost").ok());
  EXPECT_EQ(Contents(log), "earlier\nnew\nnew\n");
  EXPECT_EQ(Names(), (std::vector<std::string>{"link", "log.txt"}));
}

TEST_F(StreamFiles, OnPosixOnlyDevicesPipesAndDescriptorsAreWrittenInto) {
  const std::string file = File("file.txt", "x");
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("fifo", Path("link-to-fifo").c_str()), 0);
  ASSERT_EQ(::symlink("file.txt", Path("link-to-file").c_str()), 0);
  fs::create_directory(folder_ / "sub");
  struct Case {
    std::string path;
    bool writtenInto;
  };
  const Case cases[] = {
      {file, false},        {Path("link-to-file"), false}, {Path("missing"), false},
      {Path("sub"), false}, {Path("fifo"), true},          {Path("link-to-fifo"), true},
      {"/dev/null", true},  {"/dev/stdout", true},         {"/dev/fd/2", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(IsWrittenInto(c.path), c.writtenInto);
  }
}

// A link whose target is missing leads to the file it would create; the
// link itself stays.
TEST_F(StreamFiles, OnPosixADanglingLinkGetsItsTargetMade) {
  ASSERT_EQ(::symlink("made.txt", Path("link.txt").c_str()), 0);
  EXPECT_TRUE(Replace(Path("link.txt"), "new").ok());
  EXPECT_TRUE(fs::is_symlink(folder_ / "link.txt"));
  EXPECT_EQ(Contents(Path("made.txt")), "new");
  EXPECT_EQ(Names(), (std::vector<std::string>{"link.txt", "made.txt"}));
}
#endif

#ifdef _WIN32
DWORD Attributes(const std::string& path) {
  return GetFileAttributesW(PathFromUtf8(path).c_str());
}

TEST_F(StreamFiles, OnWindowsAReplacementKeepsHiddenAndRefusesReadOnly) {
  const std::string hidden = File("hidden.txt", "old");
  ASSERT_TRUE(SetFileAttributesW(PathFromUtf8(hidden).c_str(), FILE_ATTRIBUTE_HIDDEN));
  EXPECT_TRUE(Replace(hidden, "new").ok());
  EXPECT_EQ(Contents(hidden), "new");
  EXPECT_TRUE(Attributes(hidden) & FILE_ATTRIBUTE_HIDDEN);

  const std::string readOnly = File("read-only.txt", "keep");
  ASSERT_TRUE(SetFileAttributesW(PathFromUtf8(readOnly).c_str(), FILE_ATTRIBUTE_READONLY));
  const OpenedOutput refused = CreateReplacement(readOnly);
  EXPECT_FALSE(refused.output);
  EXPECT_EQ(refused.status.error, FileError::kReadOnly);
  EXPECT_EQ(Contents(readOnly), "keep");
  EXPECT_TRUE(Attributes(readOnly) & FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(Names(), (std::vector<std::string>{"hidden.txt", "read-only.txt"}));
}

TEST_F(StreamFiles, OnWindowsATargetHeldOpenIsInUseAndKept) {
  const std::string target = File("held.txt", "keep");
  win::UniqueFileHandle holder(CreateFileW(PathFromUtf8(target).c_str(), GENERIC_READ, 0, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(holder);
  EXPECT_EQ(Replace(target, "new").error, FileError::kInUse);
  holder.reset();
  EXPECT_EQ(Contents(target), "keep");
  EXPECT_EQ(Names(), std::vector<std::string>{"held.txt"});
}

// The new file is the program's alone until Commit; that the system removes
// it when a process is cut off is shown through the window (closing it
// during a conversion).
TEST_F(StreamFiles, OnWindowsTheNewFileIsHiddenFromOthersWhileWritten) {
  OpenedOutput replacement = CreateReplacement(Path("target.txt"));
  ASSERT_TRUE(replacement.output);
  ASSERT_TRUE(replacement.output->Write("bytes").ok());
  std::vector<std::string> names = Names();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(names[0].starts_with(".dashtab-")) << names[0];
  win::UniqueFileHandle other(CreateFileW((folder_ / PathFromUtf8(names[0])).c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  EXPECT_FALSE(other);
}
#endif

}  // namespace
}  // namespace dashtab
