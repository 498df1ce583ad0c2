#include "platform/posix/pending_files.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/stream_files.h"

namespace dashtab {
namespace posix {

// The new files not committed yet and the files being made, under one
// lock. Made once and never destroyed: the thread that waits for the
// signals may still use it while the process ends.
class PendingFiles {
 public:
  static PendingFiles& Instance() {
    static PendingFiles* const instance = new PendingFiles;
    return *instance;
  }

  void BeginMaking() {
    std::unique_lock lock(mutex_);
    if (ending_) {
      WaitForTheEnd(lock);
    }
    ++making_;
  }

  void EndMaking() {
    std::lock_guard lock(mutex_);
    if (--making_ == 0) {
      made_.notify_all();
    }
  }

  void Add(TemporaryFile& file) {
    std::lock_guard lock(mutex_);
    file.next_ = first_;
    if (first_) {
      first_->previous_ = &file;
    }
    first_ = &file;
  }

  // Once the clean-up has begun, it holds the lock until the process
  // ends: a file is never taken out of the list while it is read there.
  void Drop(TemporaryFile& file) {
    std::lock_guard lock(mutex_);
    (file.previous_ ? file.previous_->next_ : first_) = file.next_;
    if (file.next_) {
      file.next_->previous_ = file.previous_;
    }
    file.previous_ = file.next_ = nullptr;
  }

  // Stops new files from being made, waits for those being made, removes
  // every pending one, and keeps the lock: nothing changes after this.
  void RemoveAllForTheEnd() {
    std::unique_lock lock(mutex_);
    ending_ = true;
    made_.wait(lock, [this] { return making_ == 0; });
    for (TemporaryFile* file = first_; file; file = file->next_) {
      ::unlinkat(file->folder_, file->name_.c_str(), 0);
    }
    lock.release();
  }

 private:
  PendingFiles() = default;

  // The thread that ends the process holds the lock; this one waits for
  // the end.
  [[noreturn]] void WaitForTheEnd(std::unique_lock<std::mutex>& lock) {
    for (;;) {
      ended_.wait(lock);
    }
  }

  std::mutex mutex_;
  std::condition_variable made_;   // the clean-up waits here for making_ to fall to 0
  std::condition_variable ended_;  // never notified
  std::size_t making_ = 0;
  bool ending_ = false;
  TemporaryFile* first_ = nullptr;
};

namespace {

// The three signals that end a program run from a terminal or a service
// manager; SIGKILL cannot be caught, so after it a new file stays.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The one thread where the ending signals are taken: it removes the new
// files in ordinary code, then ends the process with the first signal's
// default action (a second one, held off everywhere, changes nothing).
[[noreturn]] void EndOnSignals(sigset_t signals) {
  int signal = 0;
  while (::sigwait(&signals, &signal) != 0) {
  }
  PendingFiles::Instance().RemoveAllForTheEnd();
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
  sigset_t first;
  sigemptyset(&first);
  sigaddset(&first, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &first, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);
}

}  // namespace

MakingNewFile::MakingNewFile() {
  PendingFiles::Instance().BeginMaking();
}

MakingNewFile::~MakingNewFile() {
  PendingFiles::Instance().EndMaking();
}

TemporaryFile::TemporaryFile(int folder, std::string name) noexcept
    : folder_(folder), name_(std::move(name)) {
  PendingFiles::Instance().Add(*this);
}

TemporaryFile::~TemporaryFile() {
  if (pending_) {
    ::unlinkat(folder_, name_.c_str(), 0);
    PendingFiles::Instance().Drop(*this);
  }
}

void TemporaryFile::Keep() {
  PendingFiles::Instance().Drop(*this);
  pending_ = false;
}

}  // namespace posix

// Held off in this thread before any other starts, so in every thread the
// program starts. Without the waiting thread (none could be started) the
// signals keep their default action: the process ends at once, and a new
// file may stay.
void RemoveReplacementsOnSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  bool any = false;
  for (const int signal : posix::kEndingSignals) {
    struct sigaction old {};
    if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) {
      sigaddset(&signals, signal);
      any = true;
    }
  }
  if (!any) {
    return;
  }
  ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  try {
    std::thread(posix::EndOnSignals, signals).detach();
  } catch (const std::system_error&) {
    ::pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
  }
}

}  // namespace dashtab
