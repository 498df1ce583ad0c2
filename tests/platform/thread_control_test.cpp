/*
 * Checks ThreadControl, a wrapper whose methods the layout test pins to fifteen table slots,
 * against the raw Win32 thread calls. A single global instance, g_control, serves every test and
 * every thread routine. The routines take their input through the start parameter and report back
 * through their exit codes or a shared EventAndId. The BlockedThread fixture starts a thread that
 * waits on a manual-reset event, and its TearDown releases and resumes that thread so it does not
 * outlive the test. CallingThreadSettings saves and restores the test thread's priority and
 * affinity, and every wait is bounded by kLongEnough, so a broken wrapper fails the test rather
 * than hanging it.
 */
#include "platform/windows/thread_control.h"

#include <windows.h>

#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "handle_count.h"
#include "platform/windows/handle.h"

namespace dashtab::win {
namespace {

constexpr DWORD kLongEnough = 10'000;  // ms: a bound on every wait in these tests

// Shared by the tests and by routines that cannot be handed it. The Clone test releases it and
// then expects it to keep working.
ThreadControl g_control;

// Each routine gets what it needs through its start parameter.
DWORD WINAPI ReturnParameter(LPVOID parameter) {
  // The parameter comes back as the exit code. The cast keeps the low 32 bits, so -5 gives
  // 0xFFFFFFFB, which the Start test reads back as -5.
  return static_cast<DWORD>(reinterpret_cast<INT_PTR>(parameter));
}

DWORD WINAPI WaitForEvent(LPVOID event) {
  // Bounded, so a test that never sets the event still sees the thread end. 7 is the exit code
  // that tests check after they release it.
  WaitForSingleObject(static_cast<HANDLE>(event), kLongEnough);
  return 7;
}

// Ends by itself after 300 ms, so a wait without a limit is still bounded.
DWORD WINAPI EndSoon(LPVOID) {
  Sleep(300);
  return 5;
}

// STILL_ACTIVE is also the code a running thread reports, so its exit code alone cannot show that
// this thread ended.
DWORD WINAPI ReturnStillActive(LPVOID) {
  return STILL_ACTIVE;
}

DWORD WINAPI ExitThroughTheControl(LPVOID code) {
  const INT_PTR given = reinterpret_cast<INT_PTR>(code);
  // A negative parameter stands for an omitted code, so ExitCurrent is called without an argument;
  // the exit test expects 0 in that case.
  if (given < 0) {
    g_control.ExitCurrent();
  }
  g_control.ExitCurrent(static_cast<DWORD>(given));
  return 99;  // never reached
}

// Shared by a test and RecordIdAndWait: the test owns the event, and the thread writes its id. An
// id of 0 means nothing has been written yet.
struct EventAndId {
  HANDLE event;
  DWORD id;
};

DWORD WINAPI RecordIdAndWait(LPVOID shared) {
  auto* state = static_cast<EventAndId*>(shared);
  // The id is written before the wait, so the test can find the thread by id while it is still
  // blocked.
  state->id = g_control.CurrentThreadId();
  WaitForSingleObject(state->event, kLongEnough);
  return 0;
}

// Start takes its parameter as an INT_PTR, so handles pass through this cast.
INT_PTR Parameter(HANDLE handle) {
  return reinterpret_cast<INT_PTR>(handle);
}

// A thread blocked on an event of its own until the test ends it.
class BlockedThread : public ::testing::Test {
 protected:
  void SetUp() override {
    // Manual-reset and initially unset: once set it stays set, so the thread's wait and any later
    // wait return at once.
    release_.reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(release_);
    // The new handle is written through put() and belongs to the fixture from then on.
    ASSERT_TRUE(g_control.Start(WaitForEvent, Parameter(release_.get()), thread_.put()));
  }
  void TearDown() override {
    // The event is set before the resume, so a thread a test left suspended once can reach the end
    // of its wait; the bounded wait afterwards keeps it from outliving the test.
    SetEvent(release_.get());
    // Empty when a test has handed the handle to Terminate, which closes it.
    if (thread_) {
      ResumeThread(thread_.get());
      WaitForSingleObject(thread_.get(), kLongEnough);
    }
  }
  UniqueKernelHandle release_;
  UniqueKernelHandle thread_;
};

// Each operation has its slot: the table is part of the object's interface.
TEST(ThreadControlLayout, FifteenSlotsInOrderAndNoData) {
  // The same size as one pointer: the object carries only its table pointer and no data.
  EXPECT_EQ(sizeof(ThreadControl), sizeof(void*));
  // In this ABI a pointer to a virtual member holds 1 + its offset in the table.
  auto slot = [](auto member) {
    // A member pointer cannot be cast to an integer, so its bytes are copied instead. On 64-bit,
    // slot 3 reads 3*8+1 = 25, and (25-1)/8 gives 3.
    std::uintptr_t raw;
    std::memcpy(&raw, &member, sizeof raw);
    return (raw - 1) / sizeof(void*);
  };
  EXPECT_EQ(slot(&ThreadControl::Release), 0u);
  EXPECT_EQ(slot(&ThreadControl::Clone), 1u);
  EXPECT_EQ(slot(&ThreadControl::QueryTimes), 2u);
  EXPECT_EQ(slot(&ThreadControl::Start), 3u);
  EXPECT_EQ(slot(&ThreadControl::Wait), 4u);
  EXPECT_EQ(slot(&ThreadControl::Suspend), 5u);
  EXPECT_EQ(slot(&ThreadControl::Resume), 6u);
  EXPECT_EQ(slot(&ThreadControl::GetExitCode), 7u);
  EXPECT_EQ(slot(&ThreadControl::GetState), 8u);
  EXPECT_EQ(slot(&ThreadControl::Terminate), 9u);
  EXPECT_EQ(slot(&ThreadControl::CurrentThreadId), 10u);
  EXPECT_EQ(slot(&ThreadControl::CurrentThread), 11u);
  EXPECT_EQ(slot(&ThreadControl::SetAffinity), 12u);
  EXPECT_EQ(slot(&ThreadControl::ExitCurrent), 13u);
  EXPECT_EQ(slot(&ThreadControl::SetPriority), 14u);
}

TEST(ThreadControlClone, MakesAnIndependentInstance) {
  // Clone returns a new instance, owned here and released on reset.
  OwnedThreadControl copy(g_control.Clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy.get(), &g_control);
  OwnedThreadControl copyOfCopy(copy->Clone());
  // The copies differ from each other as well as from the original.
  EXPECT_NE(copyOfCopy, copy);
  // Releasing the first copy must not affect the copy made from it.
  copy.reset();
  // The others work on as before.
  EXPECT_EQ(copyOfCopy->CurrentThreadId(), GetCurrentThreadId());
  UniqueKernelHandle thread;
  ASSERT_TRUE(copyOfCopy->Start(ReturnParameter, 3, thread.put()));
  EXPECT_TRUE(copyOfCopy->Wait(thread.get(), kLongEnough));
  EXPECT_EQ(copyOfCopy->GetExitCode(thread.get()), 3);
  copyOfCopy.reset();
  // Releasing the global instance must leave it usable, because later tests and the thread
  // routines go on calling it.
  g_control.Release();
  EXPECT_EQ(g_control.CurrentThreadId(), GetCurrentThreadId());
}

TEST(ThreadControlStart, PassesTheParameterAndHandsOutTheHandle) {
  struct Case {
    const char* name;
    // nullopt exercises the default parameter, which is expected to act as 0.
    std::optional<INT_PTR> parameter;
    int exitCode;
  };
  const Case cases[] = {
      {"omitted", std::nullopt, 0},        {"0", 0, 0}, {"42", 42, 42}, {"-5", -5, -5},
      {"INT32_MIN", INT32_MIN, INT32_MIN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UniqueKernelHandle thread;
    ASSERT_TRUE(g_control.Start(ReturnParameter, c.parameter, thread.put()));
    ASSERT_TRUE(thread);
    ASSERT_TRUE(g_control.Wait(thread.get(), kLongEnough));
    EXPECT_EQ(g_control.GetExitCode(thread.get()), c.exitCode);
  }
}

TEST(ThreadControlStart, WithoutAHandleOutputLeavesNoHandleAndTheThreadRuns) {
  UniqueKernelHandle go(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  EventAndId state{go.get(), 0};
  // The process's count of open handles, used to show that a Start without an output leaves no
  // handle open.
  const long before = testing::OpenHandleCount();
  ASSERT_GT(before, 0);
  ASSERT_TRUE(g_control.Start(RecordIdAndWait, reinterpret_cast<INT_PTR>(&state)));
  // An unchanged count means the handle Start made for the thread was closed, not kept.
  EXPECT_EQ(testing::OpenHandleCount(), before);

  // The thread runs on: it can still be found and is still waiting.
  for (int i = 0; i < 1000 && state.id == 0; ++i) {
    Sleep(5);
  }
  ASSERT_NE(state.id, 0u);
  // A new handle opened by id shows the thread still exists after its own handle was closed.
  UniqueKernelHandle thread(OpenThread(SYNCHRONIZE | THREAD_QUERY_INFORMATION, FALSE, state.id));
  ASSERT_TRUE(thread);
  // 2 is the state of a running thread, as the BlockedThread tests show.
  EXPECT_EQ(g_control.GetState(thread.get()), 2);
  SetEvent(go.get());
  EXPECT_TRUE(g_control.Wait(thread.get(), kLongEnough));
}

TEST(ThreadControlWait, ZeroOrOmittedWaitsUntilTheEnd) {
  // Both an explicit 0 and an omitted timeout must mean waiting without a limit; EndSoon keeps
  // that wait short.
  for (std::optional<DWORD> timeout : {std::optional<DWORD>(0), std::optional<DWORD>()}) {
    SCOPED_TRACE(timeout ? "0" : "omitted");
    UniqueKernelHandle thread;
    ASSERT_TRUE(g_control.Start(EndSoon, std::nullopt, thread.put()));
    EXPECT_TRUE(g_control.Wait(thread.get(), timeout));
    // 1 is the state of a thread that has ended.
    EXPECT_EQ(g_control.GetState(thread.get()), 1);
    EXPECT_EQ(g_control.GetExitCode(thread.get()), 5);
  }
}

TEST_F(BlockedThread, WaitThatRunsOutReturnsFalse) {
  // 50 ms runs out while the thread still waits on the unset event.
  EXPECT_FALSE(g_control.Wait(thread_.get(), 50));
  EXPECT_EQ(g_control.GetState(thread_.get()), 2);
  SetEvent(release_.get());
  EXPECT_TRUE(g_control.Wait(thread_.get(), kLongEnough));
  EXPECT_TRUE(g_control.Wait(thread_.get(), 1));  // an ended thread at once
}

TEST(ThreadControlWait, AnInvalidHandleReturnsFalse) {
  EXPECT_FALSE(g_control.Wait(nullptr, 10));
  EXPECT_FALSE(g_control.Wait(INVALID_HANDLE_VALUE, 10));  // the process: it never ends here
}

TEST_F(BlockedThread, SuspendAndResumeCount) {
  EXPECT_FALSE(g_control.Resume(thread_.get()));  // not suspended
  EXPECT_TRUE(g_control.Suspend(thread_.get()));
  EXPECT_FALSE(g_control.Suspend(thread_.get()));  // already suspended: count 2
  EXPECT_FALSE(g_control.Resume(thread_.get()));   // count 1: still suspended
  EXPECT_TRUE(g_control.Resume(thread_.get()));    // runs again
  EXPECT_FALSE(g_control.Resume(thread_.get()));
  EXPECT_EQ(SuspendThread(thread_.get()), 0u);  // the count really is back at 0
  // Undoes the raw suspend, so the count is 0 again before TearDown.
  ResumeThread(thread_.get());
}

TEST_F(BlockedThread, ASuspendedThreadDoesNotEnd) {
  // Suspended before the event is set, so the thread cannot finish even after its wait is
  // released.
  ASSERT_TRUE(g_control.Suspend(thread_.get()));
  SetEvent(release_.get());
  // The failed 100 ms wait shows that setting the event alone does not end a suspended thread.
  EXPECT_FALSE(g_control.Wait(thread_.get(), 100));
  EXPECT_TRUE(g_control.Resume(thread_.get()));
  EXPECT_TRUE(g_control.Wait(thread_.get(), kLongEnough));
}

TEST(ThreadControlSuspend, AnInvalidHandleReturnsFalse) {
  EXPECT_FALSE(g_control.Suspend(nullptr));
  EXPECT_FALSE(g_control.Resume(nullptr));
}

TEST_F(BlockedThread, ExitCodeAndStateWhileRunningAndAfterTheEnd) {
  // 259 is STILL_ACTIVE, the code reported while the thread runs.
  EXPECT_EQ(g_control.GetExitCode(thread_.get()), 259);
  EXPECT_EQ(g_control.GetState(thread_.get()), 2);
  SetEvent(release_.get());
  ASSERT_TRUE(g_control.Wait(thread_.get(), kLongEnough));
  // 7 is the value WaitForEvent returns.
  EXPECT_EQ(g_control.GetExitCode(thread_.get()), 7);
  EXPECT_EQ(g_control.GetState(thread_.get()), 1);
}

TEST(ThreadControlState, AThreadThatEndedWithStillActiveReadsAsRunning) {
  UniqueKernelHandle thread;
  ASSERT_TRUE(g_control.Start(ReturnStillActive, std::nullopt, thread.put()));
  ASSERT_TRUE(g_control.Wait(thread.get(), kLongEnough));
  EXPECT_EQ(g_control.GetExitCode(thread.get()), 259);
  // GetState reports 2, as for a running thread, even though the wait above saw the thread end.
  EXPECT_EQ(g_control.GetState(thread.get()), 2);
}

TEST(ThreadControlState, AnInvalidHandleGivesZero) {
  for (HANDLE handle : {HANDLE{nullptr}, reinterpret_cast<HANDLE>(0x7ff0)}) {
    // Failing queries give 0 and no error code.
    EXPECT_EQ(g_control.GetExitCode(handle), 0);
    EXPECT_EQ(g_control.GetState(handle), 0);
  }
}

bool IsOpen(HANDLE handle) {
  DWORD flags = 0;
  // GetHandleInformation fails on a closed handle, so this shows whether Terminate closed it.
  return GetHandleInformation(handle, &flags) != FALSE;
}

TEST_F(BlockedThread, TerminateEndsTheThreadAndClosesTheHandle) {
  HANDLE duplicate = nullptr;
  // The duplicate outlives the handle Terminate closes, so the test can still wait on the thread
  // and read its exit code.
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), thread_.get(), GetCurrentProcess(), &duplicate,
                              0, FALSE, DUPLICATE_SAME_ACCESS));
  UniqueKernelHandle observer(duplicate);
  // Released from thread_ so that only Terminate closes this handle; TearDown then finds thread_
  // empty and skips it.
  HANDLE given = thread_.release();
  EXPECT_TRUE(g_control.Terminate(given));
  EXPECT_FALSE(IsOpen(given));
  ASSERT_TRUE(g_control.Wait(observer.get(), kLongEnough));
  // Terminate ends the thread with exit code 0.
  EXPECT_EQ(g_control.GetExitCode(observer.get()), 0);
}

TEST_F(BlockedThread, TerminateThatFailsStillClosesTheHandle) {
  // A handle that may wait and query but not terminate.
  HANDLE limited = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), thread_.get(), GetCurrentProcess(), &limited,
                              SYNCHRONIZE | THREAD_QUERY_LIMITED_INFORMATION, FALSE, 0));
  EXPECT_FALSE(g_control.Terminate(limited));
  // Closed even though the termination failed.
  EXPECT_FALSE(IsOpen(limited));
  // thread_ is a separate handle and is still open.
  EXPECT_EQ(g_control.GetState(thread_.get()), 2);  // it runs on
  EXPECT_FALSE(g_control.Terminate(nullptr));
}

TEST(ThreadControlExitCurrent, EndsTheCallingThreadWithTheCode) {
  struct Case {
    INT_PTR parameter;  // below 0: the code is omitted
    int exitCode;
  };
  // -1 and 0 both expect 0, so an omitted code ends the thread with 0.
  const Case cases[] = {{-1, 0}, {0, 0}, {12, 12}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parameter);
    UniqueKernelHandle thread;
    ASSERT_TRUE(g_control.Start(ExitThroughTheControl, c.parameter, thread.put()));
    ASSERT_TRUE(g_control.Wait(thread.get(), kLongEnough));
    EXPECT_EQ(g_control.GetExitCode(thread.get()), c.exitCode);
  }
}

TEST(ThreadControlCurrent, IdentifierAndPseudoHandleOfTheCallingThread) {
  EXPECT_EQ(g_control.CurrentThreadId(), GetCurrentThreadId());
  EXPECT_EQ(g_control.CurrentThread(), GetCurrentThread());
  // -2 is the value GetCurrentThread returns, so the wrapper must hand back that pseudo-handle and
  // not a real one.
  EXPECT_EQ(g_control.CurrentThread(), reinterpret_cast<HANDLE>(-2));

  UniqueKernelHandle go(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  EventAndId state{go.get(), 0};
  UniqueKernelHandle thread;
  ASSERT_TRUE(g_control.Start(RecordIdAndWait, reinterpret_cast<INT_PTR>(&state), thread.put()));
  SetEvent(go.get());
  ASSERT_TRUE(g_control.Wait(thread.get(), kLongEnough));
  // The id recorded inside the thread matches the id the system gives for its handle.
  EXPECT_EQ(state.id, GetThreadId(thread.get()));
  EXPECT_NE(state.id, GetCurrentThreadId());
}

// Restores the calling thread's priority and affinity after each test.
class CallingThreadSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    priority_ = GetThreadPriority(GetCurrentThread());
    DWORD_PTR system = 0;
    // TearDown restores the thread's affinity to this process mask.
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process_, &system));
  }
  void TearDown() override {
    SetThreadPriority(GetCurrentThread(), priority_);
    SetThreadAffinityMask(GetCurrentThread(), process_);
  }
  int priority_ = 0;
  DWORD_PTR process_ = 0;
};

TEST_F(CallingThreadSettings, SetPriorityDefaultsToTheCallingThreadAndLowest) {
  // With no arguments, the calling thread gets THREAD_PRIORITY_LOWEST.
  EXPECT_TRUE(g_control.SetPriority());
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_LOWEST);
  // An explicit 0 is THREAD_PRIORITY_NORMAL and is passed on, not taken as omitted.
  EXPECT_TRUE(g_control.SetPriority(std::nullopt, 0));
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);
  EXPECT_TRUE(g_control.SetPriority(std::nullopt, THREAD_PRIORITY_BELOW_NORMAL));
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_BELOW_NORMAL);
  // 100 is not a valid priority: it is refused, and the previous priority stays.
  EXPECT_FALSE(g_control.SetPriority(std::nullopt, 100));
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_BELOW_NORMAL);
}

TEST_F(BlockedThread, SetPriorityOfAGivenThread) {
  // With a given handle and no priority, the default is still the lowest.
  EXPECT_TRUE(g_control.SetPriority(thread_.get()));
  EXPECT_EQ(GetThreadPriority(thread_.get()), THREAD_PRIORITY_LOWEST);
  EXPECT_TRUE(g_control.SetPriority(thread_.get(), THREAD_PRIORITY_BELOW_NORMAL));
  EXPECT_EQ(GetThreadPriority(thread_.get()), THREAD_PRIORITY_BELOW_NORMAL);
  EXPECT_FALSE(g_control.SetPriority(HANDLE{nullptr}, 0));  // 0 is passed on, and rejected
}

TEST_F(CallingThreadSettings, SetPriorityWithHandleZeroChangesNothing) {
  ASSERT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL));
  // An explicit null handle does not mean the calling thread: the call fails and the priority
  // stays.
  EXPECT_FALSE(g_control.SetPriority(HANDLE{nullptr}));
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_BELOW_NORMAL);
}

TEST_F(CallingThreadSettings, SetAffinityOfTheCallingThreadReturnsTheOldMask) {
  // x & (~x + 1) keeps only the lowest set bit: for a mask of 0b1100, ~x + 1 ends in 0100, and the
  // AND gives 0b0100.
  const DWORD_PTR first = process_ & (~process_ + 1);  // the lowest processor allowed
  ASSERT_NE(first, 0u);
  // SetAffinity returns the previous mask: first the process mask, then on the way back the single
  // bit.
  EXPECT_EQ(g_control.SetAffinity(std::nullopt, first), process_);
  EXPECT_EQ(g_control.SetAffinity(std::nullopt, process_), first);
  EXPECT_EQ(g_control.SetAffinity(std::nullopt, 0), 0u);  // no processor: rejected
}

TEST_F(CallingThreadSettings, SetAffinityWithHandleZeroChangesNothing) {
  const DWORD_PTR first = process_ & (~process_ + 1);
  EXPECT_EQ(g_control.SetAffinity(HANDLE{nullptr}, first), 0u);
  // The return value is the mask before this call, so getting process_ back shows the null-handle
  // call changed nothing.
  EXPECT_EQ(SetThreadAffinityMask(GetCurrentThread(), process_), process_);
}

TEST_F(BlockedThread, SetAffinityOfAGivenThread) {
  DWORD_PTR process = 0, system = 0;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
  const DWORD_PTR first = process & (~process + 1);
  // The same round trip as for the calling thread, done on the blocked thread.
  EXPECT_EQ(g_control.SetAffinity(thread_.get(), first), process);
  EXPECT_EQ(g_control.SetAffinity(thread_.get(), process), first);
}

}  // namespace
}  // namespace dashtab::win
