#include "platform/posix/pending_files.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <utility>

#include "platform/stream_files.h"

namespace dashtab {
namespace posix {

// One new file not committed yet; its path, which the file's owner keeps,
// is read only while the state says the slot is held.
struct PendingSlot {
  std::atomic<int> state{0};
  const char* path = nullptr;
};

namespace {

static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<void*>::is_always_lock_free);

enum : int { kFree, kFilling, kHeld, kRemoving };

// A block of slots, and the next one once this one is full.
struct PendingBlock {
  PendingBlock() = default;
  PendingBlock(const PendingBlock&) = delete;
  PendingBlock& operator=(const PendingBlock&) = delete;
  // Unlinked before it is freed, at the very end of the process.
  ~PendingBlock() { delete next.exchange(nullptr); }

  PendingSlot* Claim(const char* path) {
    for (PendingSlot& slot : slots) {
      int free = kFree;
      // A plain load first: most slots of a full block are held.
      if (slot.state.load(std::memory_order_relaxed) == kFree &&
          slot.state.compare_exchange_strong(free, kFilling)) {
        slot.path = path;
        slot.state.store(kHeld);
        return &slot;
      }
    }
    return nullptr;
  }

  PendingSlot slots[64];
  std::atomic<PendingBlock*> next{nullptr};
};

// The new files not committed yet, where a signal handler can find them:
// blocks of slots, claimed and read with atomic operations alone, no lock
// and no allocation in the handler. A block is added when every slot is
// held, so that any number of workers, each with its files, is covered.
class PendingFiles {
 public:
  // A slot that holds `path` until Release; `path` must stay as it is
  // until then.
  static PendingSlot* Hold(const char* path) {
    for (;;) {
      Block* last = &first_;
      for (Block* block = &first_; block; block = block->next.load()) {
        if (PendingSlot* slot = block->Claim(path)) {
          return slot;
        }
        last = block;
      }
      // Every slot is held: a new block, its first slot taken before it is
      // linked in. Another thread may have linked one meanwhile; then the
      // search starts over.
      auto added = std::make_unique<Block>();
      PendingSlot* const slot = added->Claim(path);
      Block* expected = nullptr;
      if (last->next.compare_exchange_strong(expected, added.get())) {
        added.release();
        return slot;
      }
    }
  }

  static void Release(PendingSlot* slot) {
    if (!slot) {
      return;
    }
    int held = kHeld;
    if (!slot->state.compare_exchange_strong(held, kFree)) {
      // A handler on another thread is removing the file and then ends
      // the process; the path it reads must stay until then.
      for (;;) {
        ::pause();
      }
    }
  }

  // From a signal handler: only async-signal-safe calls.
  static void RemoveAll() {
    for (Block* block = &first_; block; block = block->next.load()) {
      for (PendingSlot& slot : block->slots) {
        int held = kHeld;
        if (slot.state.compare_exchange_strong(held, kRemoving)) {
          ::unlink(slot.path);
        }
      }
    }
  }

 private:
  using Block = PendingBlock;
  static inline Block first_;
};

// The three signals that end a program run from a terminal or a service
// manager; SIGKILL cannot be caught, so after it a new file stays.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// New files being made and not yet entered in PendingFiles, and whether
// an ending signal has come. The handler may run on any thread while
// others make files: it waits until every file being made is entered, and
// no file is made once it has come (both sides write their own flag, then
// read the other's, so that at least one sees the other).
std::atomic<int> g_making{0};
std::atomic<bool> g_ending{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void RemovePendingFilesAndEnd(int signal) {
  g_ending.store(true);
  while (g_making.load() != 0) {
  }
  PendingFiles::RemoveAll();
  // The handler was reset to the default as it was entered (SA_RESETHAND);
  // the signal, held off until the handler returns, then ends the process.
  ::raise(signal);
}

}  // namespace

MakingNewFile::MakingNewFile() {
  sigset_t held;
  sigemptyset(&held);
  for (const int signal : kEndingSignals) {
    sigaddset(&held, signal);
  }
  ::pthread_sigmask(SIG_BLOCK, &held, &previous_);
  g_making.fetch_add(1);
  if (g_ending.load()) {
    // The process is ending on another thread: no new file to leave.
    g_making.fetch_sub(1);
    for (;;) {
      ::pause();
    }
  }
}

MakingNewFile::~MakingNewFile() {
  g_making.fetch_sub(1);
  ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

TemporaryFile::TemporaryFile(std::string path)
    : path_(std::move(path)), slot_(PendingFiles::Hold(path_.c_str())) {}

TemporaryFile::~TemporaryFile() {
  if (!path_.empty()) {
    ::unlink(path_.c_str());
  }
  PendingFiles::Release(slot_);
}

void TemporaryFile::Keep() {
  PendingFiles::Release(std::exchange(slot_, nullptr));
  path_.clear();
}

}  // namespace posix

void RemoveReplacementsOnSignals() {
  struct sigaction action {};
  action.sa_handler = posix::RemovePendingFilesAndEnd;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (const int signal : posix::kEndingSignals) {
    sigaddset(&action.sa_mask, signal);
  }
  for (const int signal : posix::kEndingSignals) {
    struct sigaction old {};
    if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) {
      ::sigaction(signal, &action, nullptr);
    }
  }
}

}  // namespace dashtab
