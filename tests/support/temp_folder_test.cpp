// The folder every test works in: fresh, apart from any other, reachable
// through UTF-8 names, and gone afterwards with whatever a test left in it.
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/file_bytes.h"

namespace dashtab::testing {
namespace {

namespace fs = std::filesystem;

// The path in the form that passes the classic length limit on Windows.
fs::path LongForm(const fs::path& path) {
#ifdef _WIN32
  return fs::path(LR"(\\?\)" + path.wstring());
#else
  return path;
#endif
}

TEST(TempFolder, IsAFreshEmptyFolderOfItsOwnUnderTheTemporaryFolder) {
  for (const char* stem : {"dashtab-test", "dashtab 测试"}) {
    SCOPED_TRACE(stem);
    const TempFolder a(stem), b(stem);
    EXPECT_NE(a.path(), b.path());
    for (const TempFolder* folder : {&a, &b}) {
      EXPECT_TRUE(fs::is_directory(folder->path()));
      EXPECT_TRUE(fs::is_empty(folder->path()));
      EXPECT_EQ(folder->path(), fs::temp_directory_path() / folder->path().filename());
      EXPECT_TRUE(Utf8(folder->path().filename()).starts_with(std::string(stem) + "-"));
      EXPECT_EQ(PathFromUtf8(folder->Utf8()), folder->path());
    }
  }
}

TEST(TempFolder, NamesInUtf8ReachTheFilesAndAreListedSorted) {
  const TempFolder folder;
  const std::string names[] = {"源.txt", "b.txt", "a b.txt"};
  for (const std::string& name : names) {
    ASSERT_TRUE(PutFile(folder / name, name));
  }
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"a b.txt", "b.txt", "源.txt"}));
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadBytes(folder.path() / PathFromUtf8(name)), name);
    EXPECT_EQ(GetFile(folder / name), name);
  }
  EXPECT_EQ(GetFile(folder / "missing.txt"), "<unreadable>");
  EXPECT_EQ(ReadBytes(folder.path() / "missing.txt"), std::nullopt);
}

// Each case leaves something behind in the folder that a plain removal
// would stumble on.
struct Leftover {
  const char* name;
  std::function<void(const fs::path& folder)> make;
};

void ReadOnlyFile(const fs::path& folder) {
  WriteBytes(folder / "read-only.txt", "keep");
  fs::permissions(folder / "read-only.txt", fs::perms::all, fs::perm_options::remove);
}

void FilesInNestedFolders(const fs::path& folder) {
  fs::create_directories(folder / "a" / "b" / "c");
  WriteBytes(folder / "a" / "1.txt", "1");
  WriteBytes(folder / "a" / "b" / "c" / "3.txt", "3");
  WriteBytes(folder / "a" / "b" / "c" / "empty.txt", "");
}

void ChineseNames(const fs::path& folder) {
  fs::create_directory(folder / PathFromUtf8("测试目录"));
  WriteBytes(folder / PathFromUtf8("测试目录") / PathFromUtf8("转换后的文件.txt"), "x");
}

// Deeper than the classic limit of 260 characters, made in the long form.
void DeepTree(const fs::path& folder) {
  fs::path deep = LongForm(folder);
  for (int i = 0; i < 8; ++i) {
    deep /= PathFromUtf8("门店销售明细-" + std::string(40, 'd') + std::to_string(i));
    ASSERT_TRUE(fs::create_directory(deep));
  }
  ASSERT_GT(deep.native().size(), 300u);
  WriteBytes(deep / "deep.txt", "deep");
}

// The process's current folder, as a file dialog leaves it.
void CurrentFolder(const fs::path& folder) {
  fs::create_directory(folder / "shown");
  fs::current_path(folder / "shown");
}

#ifndef _WIN32
// Folders a test took its permissions from.
void FoldersWithoutPermissions(const fs::path& folder) {
  fs::create_directories(folder / "closed" / "inner");
  WriteBytes(folder / "closed" / "inner" / "a.txt", "a");
  fs::permissions(folder / "closed" / "inner", fs::perms::none);
  fs::permissions(folder / "closed", fs::perms::owner_read | fs::perms::owner_exec);
}
#endif

const Leftover kLeftovers[] = {
    {"a read-only file", ReadOnlyFile},
    {"files in nested folders", FilesInNestedFolders},
    {"Chinese names", ChineseNames},
    {"a tree deeper than the classic path limit", DeepTree},
    {"the current folder inside it", CurrentFolder},
#ifndef _WIN32
    {"folders without permissions", FoldersWithoutPermissions},
#endif
};

TEST(TempFolder, GoesWithEverythingATestLeftInIt) {
  const fs::path current = fs::current_path();
  for (const Leftover& leftover : kLeftovers) {
    SCOPED_TRACE(leftover.name);
    fs::path path;
    {
      const TempFolder folder;
      path = folder.path();
      leftover.make(path);
      ASSERT_FALSE(fs::is_empty(path));
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << Utf8(path);
    if (fs::exists(path)) {
      RemoveTree(path);  // so that a failure leaves nothing behind either
    }
  }
  fs::current_path(current);
}

TEST(TempFolder, AllLeftoversAtOnceGoToo) {
  const fs::path current = fs::current_path();
  fs::path path;
  {
    const TempFolder folder;
    path = folder.path();
    for (const Leftover& leftover : kLeftovers) {
      leftover.make(path);
    }
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << Utf8(path);
  fs::current_path(current);
}

#ifndef _WIN32
// A link to a folder elsewhere goes as a link: what it points to stays.
TEST(TempFolder, ALinkGoesButNotWhatItPointsTo) {
  const TempFolder elsewhere;
  WriteBytes(elsewhere.path() / "kept.txt", "kept");
  {
    const TempFolder folder;
    fs::create_directory_symlink(elsewhere.path(), folder.path() / "link");
    fs::create_symlink(elsewhere.path() / "kept.txt", folder.path() / "file-link");
  }
  EXPECT_EQ(ReadBytes(elsewhere.path() / "kept.txt"), "kept");
  EXPECT_EQ(elsewhere.Names(), std::vector<std::string>{"kept.txt"});
}
#endif

TEST(RemoveTree, LeavesWhatDoesNotExistAlone) {
  const TempFolder folder;
  RemoveTree(folder.path() / "missing");
  WriteBytes(folder.path() / "a.txt", "a");
  RemoveTree(folder.path() / "a.txt");
  EXPECT_TRUE(folder.Names().empty());
}

}  // namespace
}  // namespace dashtab::testing
