// Every file operation and Start close what they open, on every path: the
// process's handle count is the same after many rounds as before them.
#include <windows.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "handle_count.h"
#include "platform/windows/files.h"
#include "platform/process.h"
#include "platform/stream_files.h"
#include "platform/windows/handle.h"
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

// A handle kind of the test's own over a few slots, whose close counts
// how often each slot was closed and fails, as CloseHandle does, for a slot
// holding 0.
int g_slots[3];
int g_closes[3];

BOOL CountClose(int* slot) {
  ++g_closes[slot - g_slots];
  if (*slot == 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

using CountedHandle = UniqueHandle<int*, CountClose, 0>;

TEST(UniqueHandle, ClosesEachHandleExactlyOnceOnEveryPath) {
  struct Case {
    const char* name;
    std::function<void()> use;
    int closes[3];  // of each slot, once every owner has gone
  };
  int* const a = &g_slots[0];
  int* const b = &g_slots[1];
  const Case cases[] = {
      {"destroyed", [&] { CountedHandle held(a); }, {1, 0, 0}},
      {"released", [&] { EXPECT_EQ(CountedHandle(a).release(), a); }, {0, 0, 0}},
      {"moved from one owner to another",
       [&] {
         CountedHandle first(a);
         CountedHandle second(std::move(first));
         EXPECT_FALSE(first.valid());
         EXPECT_EQ(second.get(), a);
       },
       {1, 0, 0}},
      {"moved over an owner that holds another",
       [&] {
         CountedHandle first(a);
         CountedHandle second(b);
         second = std::move(first);
         EXPECT_EQ(g_closes[1], 1);
       },
       {1, 1, 0}},
      {"reset to another",
       [&] {
         CountedHandle held(a);
         held.reset(b);
         EXPECT_EQ(g_closes[0], 1);
       },
       {1, 1, 0}},
      {"filled through put",
       [&] {
         CountedHandle held(a);
         *held.put() = b;
         EXPECT_EQ(g_closes[0], 1);
       },
       {1, 1, 0}},
      {"closed by Close",
       [&] {
         CountedHandle held(a);
         EXPECT_TRUE(held.Close());
         EXPECT_FALSE(held.valid());
         EXPECT_TRUE(held.Close());  // nothing held: nothing to close
       },
       {1, 0, 0}},
      {"a failed Close",
       [&] {
         CountedHandle held(&g_slots[2]);
         SetLastError(ERROR_SUCCESS);
         EXPECT_FALSE(held.Close());
         EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
         EXPECT_FALSE(held.valid());
       },
       {0, 0, 1}},
      {"a failed close in reset",
       [&] {
         CountedHandle held(&g_slots[2]);
         SetLastError(ERROR_FILE_NOT_FOUND);
         held.reset();
         EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
       },
       {0, 0, 1}},
  };
  g_slots[0] = g_slots[1] = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::fill(std::begin(g_closes), std::end(g_closes), 0);
    c.use();
    EXPECT_EQ(g_closes[0], c.closes[0]);
    EXPECT_EQ(g_closes[1], c.closes[1]);
    EXPECT_EQ(g_closes[2], c.closes[2]);
  }
}

// Close gives the system's answer and leaves its reason to be read.
TEST(UniqueHandle, CloseReportsWhatTheSystemSays) {
  UniqueKernelHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ASSERT_TRUE(event);
  EXPECT_TRUE(event.Close());
  EXPECT_FALSE(event);

  // A value no handle of this process has.
  UniqueKernelHandle bogus(reinterpret_cast<HANDLE>(INT_PTR{0x7FFFFFF0}));
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(bogus.Close());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(bogus);

  UniqueFileHandle none;
  SetLastError(ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(none.Close());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// The blocks in use on the process heap, where LocalAlloc takes its
// memory from.
long BusyBlocksOnTheProcessHeap() {
  const HANDLE heap = GetProcessHeap();
  if (!HeapLock(heap)) {
    return -1;
  }
  long busy = 0;
  PROCESS_HEAP_ENTRY entry{};
  while (HeapWalk(heap, &entry)) {
    if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) {
      ++busy;
    }
  }
  HeapUnlock(heap);
  return busy;
}

// What the system allocates for the program (a message's text, the
// argument array) goes back to it: the heap holds no more blocks after
// many rounds than before them.
TEST(HandleLeaks, NoSystemAllocationStaysBehind) {
  const auto round = [] {
    (void)SystemMessage(ERROR_FILE_NOT_FOUND);
    (void)SystemMessage(ERROR_ACCESS_DENIED);
    (void)CommandLineArguments(0, nullptr);
  };
  round();  // the first round may set up what the system keeps for good
  const long before = BusyBlocksOnTheProcessHeap();
  ASSERT_GT(before, 0);
  constexpr long kRounds = 500;
  for (long i = 0; i < kRounds; ++i) {
    round();
  }
  // A leak would leave a block or more a round; the margin is for the
  // system's own caches.
  EXPECT_LT(BusyBlocksOnTheProcessHeap() - before, kRounds / 10);
}

}  // namespace
}  // namespace dashtab::win
