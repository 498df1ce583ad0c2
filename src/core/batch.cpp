#include "core/batch.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>

namespace dashtab {

Batch::Batch(std::size_t count, BatchLimits limits, BatchWork work)
    : count_(count), limits_(limits), work_(std::move(work)) {}

void Batch::Run() {
  if (limits_.workers <= 1) {
    RunHere();
  } else {
    RunOnWorkers();
  }
}

void Batch::Progressed() {
  if (limits_.workers <= 1) {
    work_.showProgress();
    return;
  }
  std::lock_guard lock(mutex_);
  progressed_ = true;
  callerWakes_.notify_one();
}

std::size_t Batch::converted() {
  std::lock_guard lock(mutex_);
  return converted_;
}

// One worker, the calling thread: a claim that would wait needs the
// oldest group settled, which nothing else would do.
void Batch::RunHere() {
  std::unique_lock lock(mutex_);
  for (;;) {
    std::size_t index = 0;
    const Claim claim = TryClaim(index);
    if (claim == Claim::kDone) {
      break;
    }
    if (claim == Claim::kWait) {
      SettleFront(lock);
      continue;
    }
    ConvertClaimed(lock, index);
    while (FrontSettles()) {
      SettleFront(lock);
    }
  }
  while (!groups_.empty()) {
    SettleFront(lock);
  }
}

// The workers convert; this thread settles each group as it is done and
// shows the progress the workers report.
void Batch::RunOnWorkers() {
  std::vector<std::jthread> workers;
  try {
    while (workers.size() < limits_.workers) {
      workers.emplace_back([this] { Work(); });
    }
  } catch (const std::system_error&) {
    // The workers that did start do the work.
    if (workers.empty()) {
      RunHere();
      return;
    }
  }
  std::unique_lock lock(mutex_);
  for (;;) {
    callerWakes_.wait(lock, [this] {
      return progressed_ || FrontSettles() || (next_ == count_ && groups_.empty());
    });
    if (FrontSettles()) {
      SettleFront(lock);
    } else if (progressed_) {
      progressed_ = false;
      lock.unlock();
      work_.showProgress();
      lock.lock();
    } else {
      break;
    }
  }
}

void Batch::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    std::size_t index = 0;
    const Claim claim = TryClaim(index);
    // A claim closes groups, which may let the oldest one be settled.
    if (FrontSettles()) {
      callerWakes_.notify_one();
    }
    if (claim == Claim::kDone) {
      return;
    }
    if (claim == Claim::kWait) {
      workersWake_.wait(lock);
      continue;
    }
    ConvertClaimed(lock, index);
  }
}

// Converts the input claimed, without the lock, and counts it done.
void Batch::ConvertClaimed(std::unique_lock<std::mutex>& lock, std::size_t index) {
  lock.unlock();
  const std::uint64_t bytes = work_.convert(index);
  lock.lock();
  Done(index, bytes);
}

// With the lock held.
Batch::Claim Batch::TryClaim(std::size_t& index) {
  if (next_ == count_) {
    return Claim::kDone;
  }
  if (!nextFile_) {
    nextFile_ = work_.identify(next_);
  }
  Group* open = groups_.empty() || groups_.back().closed ? nullptr : &groups_.back();
  if (*nextFile_ && IsWaiting(**nextFile_)) {
    // The group that holds the file must be able to settle.
    if (open) {
      open->closed = true;
    }
    return Claim::kWait;
  }
  if (open &&
      (open->end - open->begin >= limits_.groupFiles || open->bytes >= limits_.groupBytes)) {
    open->closed = true;
    open = nullptr;
  }
  if (!open) {
    if (groups_.size() >= limits_.groupsWaiting) {
      return Claim::kWait;
    }
    open = &groups_.emplace_back();
    open->begin = open->end = next_;
  }
  index = next_++;
  open->end = next_;
  ++open->converting;
  if (*nextFile_) {
    open->files.push_back(**nextFile_);
  }
  nextFile_.reset();
  if (next_ == count_) {
    open->closed = true;
  }
  return Claim::kIndex;
}

// With the lock held.
void Batch::Done(std::size_t index, std::uint64_t bytes) {
  ++converted_;
  const auto group = std::find_if(groups_.begin(), groups_.end(), [index](const Group& g) {
    return index >= g.begin && index < g.end;
  });
  group->bytes += bytes;
  --group->converting;
  if (FrontSettles()) {
    callerWakes_.notify_one();
  }
}

bool Batch::FrontSettles() const {
  return !groups_.empty() && groups_.front().closed && groups_.front().converting == 0;
}

bool Batch::IsWaiting(const FileIdentity& file) const {
  return std::any_of(groups_.begin(), groups_.end(), [&file](const Group& group) {
    return std::find(group.files.begin(), group.files.end(), file) != group.files.end();
  });
}

// Settles the oldest group, which is closed and done, without the lock;
// its files stay waiting until it is settled.
void Batch::SettleFront(std::unique_lock<std::mutex>& lock) {
  Group& front = groups_.front();
  front.closed = true;
  const std::size_t begin = front.begin;
  const std::size_t end = front.end;
  lock.unlock();
  work_.settle(begin, end);
  lock.lock();
  groups_.pop_front();
  workersWake_.notify_all();
}

}  // namespace dashtab
