/*
 * ThreadControl forwards each call straight to the matching kernel32 thread function and turns its
 * result into a bool or small int, keeping no state between calls. Instances come from
 * MakeThreadControl or Clone and are held by OwnedThreadControl, whose deleter calls Release and
 * then deletes.
 */
#include "platform/windows/thread_control.h"

#include "platform/windows/handle.h"

namespace dashtab::win {
namespace {

// THREAD_PRIORITY_LOWEST: the priority when none is given.
constexpr int kDefaultPriority = -2;
static_assert(kDefaultPriority == THREAD_PRIORITY_LOWEST);

}  // namespace

// Nothing to free here; the owner's delete does the work.
void ThreadControl::Release() {}

OwnedThreadControl MakeThreadControl() {
  return OwnedThreadControl(new ThreadControl);
}

// The interface hands out a plain pointer; its caller takes it into an
// OwnedThreadControl.
ThreadControl* ThreadControl::Clone() {
  // There are no fields to copy, so a clone is just a fresh instance.
  return MakeThreadControl().release();
}

bool ThreadControl::Start(LPTHREAD_START_ROUTINE routine, std::optional<INT_PTR> parameter,
                          HANDLE* handleOut) {
  DWORD id = 0;
  UniqueKernelHandle thread(
      CreateThread(nullptr, 0, routine, reinterpret_cast<LPVOID>(parameter.value_or(0)), 0, &id));
  const bool started = thread.valid();
  // The caller takes the handle even on failure, before `thread` would close it at scope end.
  if (handleOut) {
    *handleOut = thread.release();
  }
  return started;
}

bool ThreadControl::Wait(HANDLE thread, std::optional<DWORD> timeoutMs) {
  // A timeout of 0 waits without a limit too: a wait never polls.
  const DWORD timeout = timeoutMs.value_or(0) == 0 ? INFINITE : *timeoutMs;
  return WaitForSingleObject(thread, timeout) == WAIT_OBJECT_0;
}

bool ThreadControl::Suspend(HANDLE thread) {
  // SuspendThread returns the previous suspend count, so only a thread that was running counts as
  // success.
  return SuspendThread(thread) == 0;
}

bool ThreadControl::Resume(HANDLE thread) {
  // A previous count of 1 means the thread now runs; a thread suspended twice returns false.
  return ResumeThread(thread) == 1;
}

int ThreadControl::GetExitCode(HANDLE thread) {
  DWORD code = 0;
  // If the call fails, `code` stays 0.
  GetExitCodeThread(thread, &code);
  return static_cast<int>(code);
}

int ThreadControl::GetState(HANDLE thread) {
  DWORD code = 0;
  if (!GetExitCodeThread(thread, &code)) {
    return 0;
  }
  return code == STILL_ACTIVE ? 2 : 1;
}

bool ThreadControl::Terminate(HANDLE thread) {
  // The destructor closes the handle after TerminateThread has returned.
  const UniqueKernelHandle owned(thread);  // closed whether or not it ended
  return TerminateThread(thread, 0) != FALSE;
}

DWORD ThreadControl::CurrentThreadId() {
  return GetCurrentThreadId();
}

HANDLE ThreadControl::CurrentThread() {
  return GetCurrentThread();
}

DWORD_PTR ThreadControl::SetAffinity(std::optional<HANDLE> thread, DWORD_PTR mask) {
  return SetThreadAffinityMask(thread ? *thread : CurrentThread(), mask);
}

void ThreadControl::ExitCurrent(std::optional<DWORD> exitCode) {
  ExitThread(exitCode.value_or(0));
}

bool ThreadControl::SetPriority(std::optional<HANDLE> thread, std::optional<int> priority) {
  return SetThreadPriority(thread ? *thread : CurrentThread(),
                           priority.value_or(kDefaultPriority)) != FALSE;
}

}  // namespace dashtab::win
