// Many inputs converted on a pool of workers and settled in their order.
//
// The inputs are claimed in order, each by the first worker free, and
// gathered in groups of consecutive inputs; a group is settled (its new
// files flushed to the disk together, then moved into place, its messages
// said) on the thread that runs the batch, once every input in it is
// converted, while the workers go on with the next group:
//
//   claim:   next input -> the open group, or a new one when the open
//            group is full (files or bytes) and fewer than the limit of
//            groups wait to be settled; else wait
//   convert: on the worker, then mark the input done in its group
//   settle:  the oldest group, once closed and all done, on the caller
//
// An input that names a file still waiting in a group (the same file
// named twice) is claimed only after that group is settled, so that it is
// converted from the first conversion's result, as one after another
// would.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "core/stream.h"

namespace dashtab {

struct BatchLimits {
  std::size_t workers = 1;  // 1: everything on the calling thread
  std::size_t groupFiles = 256;
  std::uint64_t groupBytes = std::uint64_t{64} << 20;
  std::size_t groupsWaiting = 2;  // groups claimed into and not settled yet
};

struct BatchWork {
  // On a worker: converts input `index`, and returns its size, which
  // counts against the group's bytes.
  std::function<std::uint64_t(std::size_t index)> convert;
  // On the calling thread, in order: the inputs [begin, end) are converted.
  std::function<void(std::size_t begin, std::size_t end)> settle;
  // The file that input `index` names, where it can be told.
  std::function<std::optional<FileIdentity>(std::size_t index)> identify;
  // On the calling thread, after Progressed.
  std::function<void()> showProgress;
};

class Batch {
 public:
  Batch(std::size_t count, BatchLimits limits, BatchWork work);
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

  // Returns once every input is settled.
  void Run();

  // From `convert`, on any thread: something worth showing has changed.
  void Progressed();
  // The inputs converted so far.
  std::size_t converted();

 private:
  struct Group {
    std::size_t begin = 0;
    std::size_t end = 0;         // one past the last input claimed into it
    std::size_t converting = 0;  // claimed and not done yet
    std::uint64_t bytes = 0;
    bool closed = false;
    std::vector<FileIdentity> files;
  };
  enum class Claim { kIndex, kWait, kDone };

  void RunHere();
  void RunOnWorkers();
  void Work();
  Claim TryClaim(std::size_t& index);
  void ConvertClaimed(std::unique_lock<std::mutex>& lock, std::size_t index);
  void Done(std::size_t index, std::uint64_t bytes);
  bool FrontSettles() const;
  bool IsWaiting(const FileIdentity& file) const;
  void SettleFront(std::unique_lock<std::mutex>& lock);

  const std::size_t count_;
  const BatchLimits limits_;
  const BatchWork work_;

  std::mutex mutex_;
  std::condition_variable workersWake_;
  std::condition_variable callerWakes_;
  std::deque<Group> groups_;  // not settled yet, oldest first
  std::size_t next_ = 0;
  std::size_t converted_ = 0;
  std::optional<std::optional<FileIdentity>> nextFile_;  // of input next_, once asked
  bool progressed_ = false;
};

}  // namespace dashtab
