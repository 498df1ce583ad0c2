// Every file operation and Start close what they open, on every path: the
// process's handle count is the same after many rounds as before them.
#include <windows.h>

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "handle_count.h"
#include "platform/windows/files.h"
#include "platform/windows/handle.h"
#include "platform/stream_files.h"
#include "platform/windows/thread_control.h"
#include "support/file_bytes.h"
#include "support/temp_folder.h"

namespace dashtab::win {
namespace {

using namespace std::string_view_literals;
using dashtab::testing::PutFile;
using dashtab::testing::TempFolder;
using testing::OpenHandleCount;

// The streaming path's replacement in one step, to its end.
void Replace(const std::string& path, std::string_view bytes) {
  OpenedOutput target = CreateReplacement(path);
  if (target.output && target.output->Write(bytes).ok()) {
    (void)target.output->Commit();
  }
}

DWORD WINAPI CountDown(LPVOID remaining) {
  InterlockedDecrement(static_cast<LONG*>(remaining));
  return 0;
}

TEST(HandleLeaks, NoneAfterManyRoundsOfEveryOperation) {
  TempFolder folder;
  const std::string file = folder / "a.txt", locked = folder / "locked.txt";
  ASSERT_TRUE(PutFile(file, "abc"));
  ASSERT_TRUE(PutFile(locked, "abc"));
  UniqueFileHandle holder(CreateFileA(locked.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(holder);
  ThreadControl control;
  LONG running = 0;

  auto round = [&] {
    ReadFileBytes(Text(file));
    ReadFileBytes(Text(folder / "missing.txt"));
    ReadFileBytes(Text(folder.Utf8()));
    WriteFileBytes(Text(folder / "out.txt"), ByteSet("xy"sv), ByteSet());
    WriteFileBytes(Text(locked), ByteSet("no"sv));  // fails: held for reading
    WriteFileBytes(Text(folder / "missing\\out.txt"), ByteSet("no"sv));
    FileExists(Text(folder / "*.txt"));
    FileExists(Text(folder / "*.csv"));
    SameFile(file, folder / ".\\a.txt");
    SameFile(file, folder / "missing.txt");
    OpenInputFile(file);
    OpenInputFile(folder.Utf8());
    Replace(folder / "out.txt", "new");
    Replace(locked, "no");  // fails at the move
    Replace(folder / "missing\\out.txt", "no");
    InterlockedIncrement(&running);
    control.Start(CountDown, reinterpret_cast<INT_PTR>(&running));
  };
  auto settle = [&] {
    for (int i = 0; i < 1000 && InterlockedCompareExchange(&running, 0, 0) != 0; ++i) {
      Sleep(5);
    }
  };

  round();  // the first round may set up what the system keeps for good
  settle();
  const long before = OpenHandleCount();
  ASSERT_GT(before, 0);
  for (int i = 0; i < 20; ++i) {
    round();
  }
  settle();
  EXPECT_EQ(InterlockedCompareExchange(&running, 0, 0), 0);
  EXPECT_EQ(OpenHandleCount(), before);
  EXPECT_EQ(folder.Names().size(), 3u);  // no temporary file stays behind
}

}  // namespace
}  // namespace dashtab::win
