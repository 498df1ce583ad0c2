// The streaming path's two threads: the converter that runs ahead of a
// slow writer, the writer that waits for a slow reader, a failure on
// either side while the other one waits, and no second thread for an
// input of one piece. Each side is held at a gate until
// the other has come far enough, so that the queue between them runs full
// or empty; every gate is a bounded wait on what the other side did.
#include "core/stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/reference_replace.h"

namespace dashtab {
namespace {

// How far the reading and the writing have come, for the gates to wait on.
class Counts {
 public:
  void Read() { Count(reads_); }
  void Written() { Count(writes_); }

  // False when the bound passed first: the gate then opens anyway and the
  // test fails, instead of hanging.
  bool WaitForReads(int n) { return WaitFor(reads_, n); }
  bool WaitForWrites(int n) { return WaitFor(writes_, n); }

  int reads() {
    std::lock_guard lock(mutex_);
    return reads_;
  }

 private:
  void Count(int& counter) {
    std::lock_guard lock(mutex_);
    ++counter;
    changed_.notify_all();
  }
  bool WaitFor(const int& counter, int n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return counter >= n; });
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  int reads_ = 0;
  int writes_ = 0;
};

// A text in memory, served in pieces as large as the stream asks for. The
// gate runs before read number `index` (from 0) and may fail it.
class GatedInput final : public Input {
 public:
  using Gate = std::function<FileStatus(int index)>;
  GatedInput(std::string_view text, Counts& counts, Gate gate)
      : rest_(text), size_(text.size()), counts_(counts), gate_(std::move(gate)) {}

  std::uint64_t ExpectedSize() const override { return size_; }
  ReadPiece Read(char* into, std::size_t most) override {
    const FileStatus status = gate_(index_++);
    if (!status.ok()) {
      return {0, status};
    }
    const std::size_t got = rest_.copy(into, most);
    rest_.remove_prefix(got);
    counts_.Read();
    return {got, {}};
  }

 private:
  std::string_view rest_;
  std::uint64_t size_;
  Counts& counts_;
  Gate gate_;
  int index_ = 0;
};

// Gathers what is written; the gate runs before write number `index`.
class GatedOutput final : public Output {
 public:
  using Gate = std::function<FileStatus(int index)>;
  GatedOutput(Counts& counts, Gate gate) : counts_(counts), gate_(std::move(gate)) {}

  FileStatus Write(std::string_view bytes) override {
    const FileStatus status = gate_(index_++);
    if (!status.ok()) {
      return status;
    }
    bytes_ += bytes;
    writers_.push_back(std::this_thread::get_id());
    counts_.Written();
    return {};
  }
  FileStatus Commit() override { return {}; }
  const std::string& bytes() const { return bytes_; }
  // The thread of each write, in order.
  const std::vector<std::thread::id>& writers() const { return writers_; }

 private:
  Counts& counts_;
  Gate gate_;
  std::string bytes_;
  std::vector<std::thread::id> writers_;
  int index_ = 0;
};

// Megabytes of table text: many pieces, with separators, double-byte
// characters and TABs across the cuts between them.
std::string Table() {
  std::string text;
  for (int line = 0; text.size() < (std::size_t{3} << 20) + 123; ++line) {
    text += "id-" + std::to_string(line) + "----\xC3\xFB\xB3\xC6----3.14\tnote\t--- not\r\n";
  }
  return text;
}

// The whole text converted by the plain reference scan.
std::string Whole(const std::string& text, Direction direction) {
  return testing::ReferenceConvert(text, direction, Encoding::kDbcs).bytes;
}

const FileStatus kOpen;
const FileStatus kDiskFull{FileError::kDiskFull, {}, 0};
const FileStatus kUnreadable{FileError::kOther, "unreadable", 0};

// The writer's first write (the converter writes the first piece itself)
// waits until the converter has run well ahead, then answers `answer`.
GatedOutput::Gate HoldWriterUntilReadAhead(Counts& counts, bool& gateOpened, FileStatus answer) {
  return [&counts, &gateOpened, answer](int index) {
    if (index == 1) {
      gateOpened = counts.WaitForReads(4);
      return answer;
    }
    return kOpen;
  };
}

TEST(ConvertStream, AConverterAheadOfItsWriterKeepsEveryPieceInOrder) {
  const std::string text = Table();
  for (const Direction direction : {Direction::DashesToTab, Direction::TabToDashes}) {
    Counts counts;
    bool gateOpened = true;
    GatedInput input(text, counts, [](int) { return kOpen; });
    GatedOutput output(counts, HoldWriterUntilReadAhead(counts, gateOpened, kOpen));
    const Streamed streamed = ConvertStream(input, output, direction, [](std::uint64_t) {});
    EXPECT_TRUE(gateOpened);
    EXPECT_TRUE(streamed.read.ok());
    EXPECT_TRUE(streamed.written.ok());
    EXPECT_EQ(streamed.bytesIn, text.size());
    EXPECT_EQ(streamed.bytesOut, output.bytes().size());
    EXPECT_TRUE(output.bytes() == Whole(text, direction));
  }
}

TEST(ConvertStream, AWriterAheadOfItsReaderWaitsForEveryPiece) {
  const std::string text = Table();
  Counts counts;
  bool gatesOpened = true;
  // Every read after the first waits until the writer has caught up and
  // found nothing more to write.
  GatedInput input(text, counts, [&](int index) {
    gatesOpened &= counts.WaitForWrites(index);
    return kOpen;
  });
  GatedOutput output(counts, [](int) { return kOpen; });
  const Streamed streamed =
      ConvertStream(input, output, Direction::TabToDashes, [](std::uint64_t) {});
  EXPECT_TRUE(gatesOpened);
  EXPECT_TRUE(streamed.read.ok() && streamed.written.ok());
  EXPECT_TRUE(output.bytes() == Whole(text, Direction::TabToDashes));
}

// A write that fails while the converter waits for room ends the stream,
// and the input is not read on to its end.
TEST(ConvertStream, AFailedWriteStopsAConverterThatWaitsForRoom) {
  const std::string text = Table();
  Counts counts;
  bool gateOpened = true;
  GatedInput input(text, counts, [](int) { return kOpen; });
  GatedOutput output(counts, HoldWriterUntilReadAhead(counts, gateOpened, kDiskFull));
  const Streamed streamed =
      ConvertStream(input, output, Direction::DashesToTab, [](std::uint64_t) {});
  EXPECT_TRUE(gateOpened);
  EXPECT_TRUE(streamed.read.ok());
  EXPECT_EQ(streamed.written.error, FileError::kDiskFull);
  EXPECT_LT(counts.reads(), 12) << "read on after the output failed";
}

// A read that fails while the writer waits for a piece ends the stream
// with what was written so far.
TEST(ConvertStream, AFailedReadEndsAWriterThatWaitsForAPiece) {
  const std::string text = Table();
  Counts counts;
  bool gateOpened = true;
  GatedInput input(text, counts, [&](int index) {
    if (index == 3) {
      gateOpened = counts.WaitForWrites(3);
      return kUnreadable;
    }
    return kOpen;
  });
  GatedOutput output(counts, [](int) { return kOpen; });
  const Streamed streamed =
      ConvertStream(input, output, Direction::DashesToTab, [](std::uint64_t) {});
  EXPECT_TRUE(gateOpened);
  EXPECT_EQ(streamed.read.detail, "unreadable");
  EXPECT_TRUE(streamed.written.ok());
  EXPECT_EQ(streamed.bytesOut, output.bytes().size());
  EXPECT_TRUE(Whole(text, Direction::DashesToTab).starts_with(output.bytes()));
}

// A text of one piece is written by the thread that converts it, whole
// and in at most two writes (the piece, then what the conversion held back
// to the end); a text of several pieces has its first piece written there
// and the rest by a second thread.
TEST(ConvertStream, OnlyATextOfSeveralPiecesStartsAWriter) {
  const std::string table = Table();
  struct Case {
    std::string text;
    bool severalPieces;
  };
  const Case cases[] = {
      {"", false},
      {"a----b---", false},  // the last three dashes are held back to the end
      {table.substr(0, 4000), false},
      {table.substr(0, std::size_t{256} << 10), false},
      {table, true},
  };
  for (const Direction direction : {Direction::DashesToTab, Direction::TabToDashes}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.text.size()) + " bytes");
      Counts counts;
      GatedInput input(c.text, counts, [](int) { return kOpen; });
      GatedOutput output(counts, [](int) { return kOpen; });
      const Streamed streamed = ConvertStream(input, output, direction, [](std::uint64_t) {});
      EXPECT_TRUE(streamed.read.ok() && streamed.written.ok());
      EXPECT_TRUE(output.bytes() == Whole(c.text, direction));
      const auto& writers = output.writers();
      const auto here = std::this_thread::get_id();
      if (!c.severalPieces) {
        EXPECT_LE(writers.size(), 2u);
        EXPECT_EQ(std::count(writers.begin(), writers.end(), here),
                  static_cast<std::ptrdiff_t>(writers.size()));
      } else {
        ASSERT_GT(writers.size(), 2u);
        EXPECT_EQ(writers.front(), here);
        EXPECT_NE(writers.back(), here);
      }
    }
  }
}

}  // namespace
}  // namespace dashtab
