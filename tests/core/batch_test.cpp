// The batch's order and bounds, on one worker and on several, with work
// that finishes in a shuffled order: every input converted once and
// settled once, groups of consecutive inputs settled in order and only
// when each input in them is done, no more groups waiting than allowed, an
// input that names a file still waiting converted only after that file's
// group is settled, and a batch whose inputs fail at once (done before
// their group closes) that still ends.
#include "core/batch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace dashtab {
namespace {

struct Scenario {
  std::size_t count;
  std::size_t workers;
  std::size_t groupFiles;
  std::uint64_t groupBytes;
  bool instant;  // each conversion ends at once, as a missing file does
};

// What the batch did, checked as it happens.
class Recorder {
 public:
  Recorder(const Scenario& scenario, std::vector<std::size_t> sameFileAs)
      : scenario_(scenario),
        sameFileAs_(std::move(sameFileAs)),
        converted_(scenario.count),
        settled_(scenario.count),
        rng_(static_cast<unsigned>(scenario.count * 31 + scenario.workers)) {}

  std::uint64_t Convert(std::size_t index) {
    std::uint64_t bytes = 0;
    int spins = 0;
    {
      std::lock_guard lock(mutex_);
      EXPECT_EQ(converted_[index]++, 0) << "input " << index << " converted twice";
      // Claimed only while fewer groups than allowed wait: everything
      // before the settled inputs' end plus that many groups of inputs.
      EXPECT_LT(index, settledEnd_ + 2 * scenario_.groupFiles) << "too many groups waiting";
      const std::size_t first = sameFileAs_[index];
      if (first != index) {
        EXPECT_EQ(settled_[first], 1) << "input " << index << " converted before input " << first
                                      << ", the same file, was settled";
      }
      bytes = rng_() % 100;
      spins = scenario_.instant ? 0 : static_cast<int>(rng_() % 200);
    }
    // Work of uneven length, so that the inputs finish out of order.
    for (int i = 0; i < spins; ++i) {
      std::this_thread::yield();
    }
    return bytes;
  }

  void Settle(std::size_t begin, std::size_t end) {
    std::lock_guard lock(mutex_);
    EXPECT_EQ(begin, settledEnd_) << "groups settled out of order";
    EXPECT_LT(begin, end);
    EXPECT_LE(end - begin, scenario_.groupFiles);
    for (std::size_t i = begin; i < end; ++i) {
      EXPECT_EQ(converted_[i], 1) << "input " << i << " settled before it was converted";
      ++settled_[i];
    }
    settledEnd_ = end;
  }

  std::optional<FileIdentity> Identify(std::size_t index) const {
    return FileIdentity{1, sameFileAs_[index]};
  }

  void Finished() const {
    for (std::size_t i = 0; i < scenario_.count; ++i) {
      EXPECT_EQ(settled_[i], 1) << "input " << i;
    }
  }

 private:
  const Scenario scenario_;
  const std::vector<std::size_t> sameFileAs_;
  std::mutex mutex_;
  std::vector<int> converted_;
  std::vector<int> settled_;
  std::size_t settledEnd_ = 0;
  std::mt19937 rng_;
};

// Runs the batch within a bound: a batch that hangs fails the test and
// ends the test program, instead of hanging the run.
void RunBounded(Batch& batch) {
  auto done = std::async(std::launch::async, [&batch] { batch.Run(); });
  if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "the batch did not end";
    std::_Exit(1);
  }
}

TEST(Batch, SettlesEveryInputOnceInOrderWithinItsBounds) {
  const Scenario scenarios[] = {
      {0, 1, 4, 1000, false},    {1, 1, 4, 1000, false},    {1, 3, 4, 1000, false},
      {5, 2, 4, 1000, false},    {300, 1, 7, 1000, false},  {300, 2, 7, 1000, false},
      {300, 5, 7, 1000, false},  {300, 3, 256, 150, false}, {1000, 2, 16, 1000, true},
      {1000, 4, 16, 1000, true}, {1000, 1, 16, 1000, true},
  };
  for (const Scenario& scenario : scenarios) {
    for (const bool twice : {false, true}) {
      SCOPED_TRACE(std::to_string(scenario.count) + " inputs, " + std::to_string(scenario.workers) +
                   " workers, groups of " + std::to_string(scenario.groupFiles) +
                   (twice ? ", files named twice" : ""));
      // Named twice: every 13th input names the file of the input 5 before
      // it, in the same group or the one before.
      std::vector<std::size_t> sameFileAs(scenario.count);
      for (std::size_t i = 0; i < scenario.count; ++i) {
        sameFileAs[i] = twice && i % 13 == 12 ? i - 5 : i;
      }
      Recorder recorder(scenario, sameFileAs);
      BatchLimits limits;
      limits.workers = scenario.workers;
      limits.groupFiles = scenario.groupFiles;
      limits.groupBytes = scenario.groupBytes;
      BatchWork work;
      work.convert = [&](std::size_t index) { return recorder.Convert(index); };
      work.settle = [&](std::size_t begin, std::size_t end) { recorder.Settle(begin, end); };
      work.identify = [&](std::size_t index) { return recorder.Identify(index); };
      work.showProgress = [] {};
      Batch batch(scenario.count, limits, std::move(work));
      RunBounded(batch);
      recorder.Finished();
    }
  }
}

}  // namespace
}  // namespace dashtab
