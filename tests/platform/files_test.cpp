#include "platform/windows/files.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "core/out_of_memory.h"
#include "platform/windows/file_status.h"
#include "platform/windows/handle.h"
#include "platform/windows/utf16.h"
#include "support/file_bytes.h"
#include "support/temp_folder.h"

// The test program's allocator: as the standard one, but it refuses any
// block larger than a limit a test may set, as a machine short of memory
// would, and runs the new handler for it as for any failed allocation.
namespace {
std::atomic<std::size_t> g_largestAllocation{SIZE_MAX};
}  // namespace

void* operator new(std::size_t size) {
  for (;;) {
    if (size <= g_largestAllocation) {
      if (void* block = std::malloc(size == 0 ? 1 : size)) {
        return block;
      }
    }
    const std::new_handler handler = std::get_new_handler();
    if (!handler) {
      throw std::bad_alloc();
    }
    handler();
  }
}

// GCC takes the free of a block from the replaced operator new above for
// a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* block) noexcept {
  std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
  std::free(block);
}
#pragma GCC diagnostic pop

namespace dashtab::win {
namespace {

using dashtab::testing::GetFile;
using dashtab::testing::PutFile;
using dashtab::testing::TempFolder;

// Another handle on the file, as another program would hold it.
UniqueFileHandle Hold(const std::string& path, DWORD access, DWORD share) {
  return UniqueFileHandle(CreateFileA(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
}

ByteSet Bytes(std::string_view bytes) {
  return ByteSet(bytes);
}

class Files : public ::testing::Test {
 protected:
  TempFolder folder_;
};

TEST(Utf8CodePage, IsTheProcessCodePage) {
  EXPECT_EQ(GetACP(), 65001u);
}

TEST_F(Files, ReadFileBytesGivesTheWholeFileOrNothing) {
  const std::string withZeros("a\0b\x80\t----\xff", 10);
  ASSERT_TRUE(PutFile(folder_ / "empty.txt", ""));
  ASSERT_TRUE(PutFile(folder_ / "utf8-bom.txt",
                      "\xEF\xBB\xBF"
                      "abc"));
  ASSERT_TRUE(PutFile(folder_ / "utf16-bom.txt", std::string("\xFF\xFE"
                                                             "a\0",
                                                             4)));
  ASSERT_TRUE(PutFile(folder_ / "zeros.bin", withZeros));
  ASSERT_TRUE(CreateDirectoryA((folder_ / "sub").c_str(), nullptr));
  struct Case {
    std::string path;
    std::string bytes;
  };
  const Case cases[] = {
      {"", ""},
      {folder_ / "missing.txt", ""},
      {folder_ / "no-such-folder\\a.txt", ""},
      {folder_ / "sub", ""},
      {folder_.Utf8(), ""},
      {folder_ / "empty.txt", ""},
      {folder_ / "utf8-bom.txt",
       "\xEF\xBB\xBF"
       "abc"},
      {folder_ / "utf16-bom.txt", std::string("\xFF\xFE"
                                              "a\0",
                                              4)},
      {folder_ / "zeros.bin", withZeros},
      {folder_ / "*.txt", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ReadFileBytes(Text(c.path)).view(), c.bytes);
  }
}

TEST_F(Files, ReadFileBytesOfALargeFileIsExact) {
  std::string bytes(3 << 20, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
  }
  ASSERT_TRUE(PutFile(folder_ / "large.bin", bytes));
  EXPECT_TRUE(ReadFileBytes(Text(folder_ / "large.bin")).view() == bytes);
}

// Lengths are 32-bit signed counts: a longer file reads as empty, without
// trying to hold it in memory.
TEST_F(Files, ReadFileBytesOfAFileOver2GiBIsEmpty) {
  const std::string path = folder_ / "huge.bin";
  {
    UniqueFileHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file);
    LARGE_INTEGER end;
    end.QuadPart = (1LL << 31) + 10;  // sparse: no data is written
    ASSERT_TRUE(SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(file.get()));
  }
  EXPECT_TRUE(ReadFileBytes(Text(path)).empty());
  const WholeFile whole = ReadWholeFile(Text(path));
  EXPECT_TRUE(whole.status.ok());
  EXPECT_TRUE(whole.tooLargeToHold) << "such a file is for the streaming path";
  EXPECT_TRUE(whole.bytes.empty());
}

// The reasons behind an empty read, each as the window reports it.
TEST_F(Files, ReadWholeFileSaysWhyItReadNothing) {
  ASSERT_TRUE(PutFile(folder_ / "a.txt", "abc"));
  ASSERT_TRUE(PutFile(folder_ / "empty.txt", ""));
  ASSERT_TRUE(PutFile(folder_ / "held.txt", "abc"));
  ASSERT_TRUE(CreateDirectoryA((folder_ / "sub").c_str(), nullptr));
  UniqueFileHandle writer = Hold(folder_ / "held.txt", GENERIC_WRITE, FILE_SHARE_READ);
  ASSERT_TRUE(writer);
  struct Case {
    std::string path;
    FileError error;
  };
  const Case cases[] = {
      {folder_ / "a.txt", FileError::kNone},
      {folder_ / "empty.txt", FileError::kNone},
      {folder_ / "missing.txt", FileError::kNoSuchFile},
      {folder_ / "no-such-folder\\a.txt", FileError::kNoSuchFile},
      {folder_ / "sub", FileError::kIsADirectory},
      {folder_ / "*.txt", FileError::kIsAPattern},
      {folder_ / "?.txt", FileError::kIsAPattern},
      {folder_ / "held.txt", FileError::kInUse},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const WholeFile whole = ReadWholeFile(Text(c.path));
    EXPECT_EQ(whole.status.error, c.error);
    EXPECT_FALSE(whole.tooLargeToHold);
    if (!whole.status.ok()) {
      EXPECT_TRUE(whole.bytes.empty());
      EXPECT_NE(whole.status.systemCode, 0) << "the system's own message can be shown";
    }
  }
}

// Where the system's "access denied" would mislead, the attributes of the
// file say why. (Wine lets both files be written; Windows refuses them.)
TEST_F(Files, AccessDeniedOnAReadOnlyHiddenOrSystemFileSaysWhich) {
  struct Case {
    const char* name;
    DWORD attributes;
    FileError writing;
  };
  const Case cases[] = {
      {"plain.txt", FILE_ATTRIBUTE_NORMAL, FileError::kPermissionDenied},
      {"read-only.txt", FILE_ATTRIBUTE_READONLY, FileError::kReadOnly},
      {"hidden.txt", FILE_ATTRIBUTE_HIDDEN, FileError::kHiddenOrSystem},
      {"system.txt", FILE_ATTRIBUTE_SYSTEM, FileError::kHiddenOrSystem},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder_ / c.name;
    ASSERT_TRUE(PutFile(path, "keep"));
    ASSERT_TRUE(SetFileAttributesA(path.c_str(), c.attributes));
    const std::wstring wide = WideFromUtf8(path);
    EXPECT_EQ(StatusFromError(ERROR_ACCESS_DENIED, wide, true).error, c.writing);
    EXPECT_EQ(StatusFromError(ERROR_ACCESS_DENIED, wide, false).error,
              FileError::kPermissionDenied);
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  }
}

TEST_F(Files, WriteWholeFileSaysWhyItFailed) {
  ASSERT_TRUE(PutFile(folder_ / "locked.txt", "keep"));
  ASSERT_TRUE(CreateDirectoryA((folder_ / "sub").c_str(), nullptr));
  UniqueFileHandle reader = Hold(folder_ / "locked.txt", GENERIC_READ, FILE_SHARE_READ);
  ASSERT_TRUE(reader);
  struct Case {
    std::string path;
    FileError error;
  };
  const Case cases[] = {
      {folder_ / "out.txt", FileError::kNone},
      {folder_ / "locked.txt", FileError::kInUse},
      {folder_ / "no-such-folder\\out.txt", FileError::kNoSuchFolder},
      {folder_ / "sub", FileError::kIsADirectory},
  };
  const ByteSet bytes = Bytes("new");
  const ByteSet* parts[] = {&bytes};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(WriteWholeFile(Text(c.path), parts).error, c.error);
  }
  EXPECT_EQ(GetFile(folder_ / "out.txt"), "new");
}

// Others may go on reading while the file is read, but a writer locks it out.
TEST_F(Files, ReadFileBytesShareModes) {
  const std::string path = folder_ / "held.txt";
  ASSERT_TRUE(PutFile(path, "abc"));
  struct Case {
    const char* name;
    DWORD access;
    DWORD share;
    const char* bytes;
  };
  const Case cases[] = {
      {"a reader sharing reading", GENERIC_READ, FILE_SHARE_READ, "abc"},
      {"a reader sharing everything", GENERIC_READ,
       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, "abc"},
      {"a writer sharing everything", GENERIC_WRITE,
       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, ""},
      {"a writer sharing reading", GENERIC_WRITE, FILE_SHARE_READ, ""},
      {"a reader sharing nothing", GENERIC_READ, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UniqueFileHandle other = Hold(path, c.access, c.share);
    ASSERT_TRUE(other);
    EXPECT_EQ(ReadFileBytes(Text(path)).view(), c.bytes);
  }
  EXPECT_EQ(ReadFileBytes(Text(path)).view(), "abc");
}

TEST_F(Files, WriteFileBytesWritesThePartsInOrder) {
  const std::string path = folder_ / "out.txt";
  const ByteSet a = Bytes("a"), none, zeros = Bytes(std::string_view("b\0c", 3));
  EXPECT_TRUE(WriteFileBytes(Text(path), a, none, zeros, none));
  EXPECT_EQ(GetFile(path), std::string("ab\0c", 4));
  EXPECT_TRUE(WriteFileBytes(Text(path), Bytes("a"), Bytes("b")));
  EXPECT_EQ(GetFile(path), "ab");
}

TEST_F(Files, WriteFileBytesWithOneEmptyPartLeavesAnEmptyFile) {
  const std::string existing = folder_ / "hundred.txt", fresh = folder_ / "fresh.txt";
  ASSERT_TRUE(PutFile(existing, std::string(100, 'x')));
  EXPECT_TRUE(WriteFileBytes(Text(existing), ByteSet()));
  EXPECT_EQ(GetFile(existing), "");
  EXPECT_TRUE(WriteFileBytes(Text(fresh), ByteSet()));
  EXPECT_EQ(GetFile(fresh), "");
}

TEST_F(Files, WriteFileBytesFailsWithoutTouchingAnything) {
  const std::string locked = folder_ / "locked.txt";
  ASSERT_TRUE(PutFile(locked, "keep"));
  ASSERT_TRUE(CreateDirectoryA((folder_ / "sub").c_str(), nullptr));
  UniqueFileHandle reader = Hold(locked, GENERIC_READ, FILE_SHARE_READ);
  ASSERT_TRUE(reader);
  const std::string paths[] = {"", locked, folder_ / "no-such-folder\\out.txt", folder_ / "sub"};
  for (const auto& path : paths) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(WriteFileBytes(Text(path), Bytes("new")));
  }
  reader.reset();
  EXPECT_EQ(GetFile(locked), "keep");
  EXPECT_EQ(folder_.Names().size(), 2u);  // nothing was created
}

// While alive, the program runs out of memory for any block larger than
// `largest`, and a failed allocation ends it as it ends the program, except
// where the code under test fails softly.
class ShortOfMemory {
 public:
  explicit ShortOfMemory(std::size_t largest) {
    InstallOutOfMemoryHandler(nullptr);
    g_largestAllocation = largest;
  }
  ~ShortOfMemory() {
    g_largestAllocation = SIZE_MAX;
    std::set_new_handler(nullptr);
  }
  ShortOfMemory(const ShortOfMemory&) = delete;
  ShortOfMemory& operator=(const ShortOfMemory&) = delete;
};

// The buffer for the file's contents is the one allocation that may fail:
// the file then reads as empty and the program goes on.
TEST_F(Files, ReadFileBytesOfAFileTooLargeForMemoryIsEmpty) {
  const std::string path = folder_ / "large.txt";
  ASSERT_TRUE(PutFile(path, std::string(1 << 20, '-')));
  {
    const ShortOfMemory shortOfMemory(1 << 19);
    EXPECT_TRUE(ReadFileBytes(Text(path)).empty());
  }
  EXPECT_EQ(ReadFileBytes(Text(path)).size(), std::size_t{1} << 20);
}

// A device that takes no bytes (the disk is full): the file opens, the
// write fails. With nothing to write the same file succeeds.
TEST_F(Files, WriteFileBytesReportsAFailedWrite) {
  const std::string full = "Z:\\dev\\full";
  if (!UniqueFileHandle(CreateFileA(full.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr))) {
    GTEST_SKIP() << "this system has no /dev/full to write to as drive Z:";
  }
  EXPECT_TRUE(WriteFileBytes(Text(full), ByteSet()));
  EXPECT_FALSE(WriteFileBytes(Text(full), Bytes("a----b")));
  EXPECT_FALSE(WriteFileBytes(Text(full), ByteSet(), Bytes("a")));
}

// Wine keeps the read-only mark in the Unix permissions, which the superuser
// passes through: there the system does not refuse to write the file.
bool ReadOnlyIsEnforced(const std::string& readOnly) {
  return !UniqueFileHandle(CreateFileA(readOnly.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

TEST_F(Files, AReadOnlyFileIsNotWritten) {
  const std::string readOnly = folder_ / "read-only.txt";
  ASSERT_TRUE(PutFile(readOnly, "keep"));
  ASSERT_TRUE(SetFileAttributesA(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
  if (!ReadOnlyIsEnforced(readOnly)) {
    GTEST_SKIP() << "this system lets the file be written despite its read-only mark "
                    "(Wine run by the superuser); an ordinary user runs this test";
  }
  EXPECT_FALSE(WriteFileBytes(Text(readOnly), Bytes("new")));
  const ByteSet bytes = Bytes("new");
  const ByteSet* parts[] = {&bytes};
  EXPECT_EQ(WriteWholeFile(Text(readOnly), parts).error, FileError::kReadOnly);
  EXPECT_EQ(GetFile(readOnly), "keep");
  EXPECT_EQ(folder_.Names().size(), 1u);
}

TEST_F(Files, FileExistsFindsFilesFoldersAndPatterns) {
  ASSERT_TRUE(PutFile(folder_ / "a.txt", "a"));
  ASSERT_TRUE(PutFile(folder_ / "b.log", ""));
  ASSERT_TRUE(CreateDirectoryA((folder_ / "sub").c_str(), nullptr));
  struct Case {
    std::string path;
    bool exists;
  };
  const Case cases[] = {
      {"", false},
      {folder_ / "a.txt", true},
      {folder_ / "b.log", true},  // an empty file exists too
      {folder_ / "missing.txt", false},
      {folder_ / "sub", true},
      {folder_ / "*.txt", true},
      {folder_ / "?.txt", true},
      {folder_ / "*", true},
      {folder_ / "*.csv", false},
      {folder_ / "??.txt", false},
      {folder_ / "sub\\*.txt", false},
      {folder_ / "no-such-folder\\*.txt", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(FileExists(Text(c.path)), c.exists);
  }
}

// The code page is UTF-8, so a Chinese name given through the A functions is
// the same name that the W functions see.
TEST_F(Files, AChineseNameIsPassedAsUtf8) {
  const std::string folder = folder_ / "测试目录";
  const std::string path = folder + "\\转换后的文件.txt";
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
  EXPECT_TRUE(WriteFileBytes(Text(path), Bytes("\xB0\xA1----")));
  EXPECT_TRUE(FileExists(Text(path)));
  EXPECT_TRUE(FileExists(Text(folder + "\\*.txt")));
  EXPECT_EQ(ReadFileBytes(Text(path)).view(), "\xB0\xA1----");

  wchar_t wide[MAX_PATH];
  ASSERT_GT(MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide, MAX_PATH), 0);
  EXPECT_NE(GetFileAttributesW(wide), INVALID_FILE_ATTRIBUTES);
  WIN32_FIND_DATAW found;
  UniqueFindHandle search(FindFirstFileW(wide, &found));
  ASSERT_TRUE(search);
  EXPECT_STREQ(found.cFileName, L"转换后的文件.txt");
}

}  // namespace
}  // namespace dashtab::win
