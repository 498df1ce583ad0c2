#include "core/stream.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace dashtab {
namespace {

// Read and converted this much at a time: a piece and its conversion stay
// in the processor's cache on their way from the input to the output.
constexpr std::size_t kPiece = std::size_t{256} << 10;

// Converted pieces passed from the converting thread to the writing one.
// The writer hands back each buffer it is done with, so that the same few
// buffers go round, their storage reused.
//
// A thread that sleeps and is woken costs system calls on both sides, and
// on a virtual machine a trip through the host, so each side sleeps as
// seldom as it can: a converter that finds four pieces waiting sleeps
// until the writer has taken them all, and is woken only then; the writer
// sleeps only while nothing waits. (Notifying a condition variable that
// no thread waits on wakes nothing and costs next to nothing.)
class Handoff {
 public:
  // Waits while the queue is full, until it is empty; gives `item` a used
  // buffer in exchange. False when the writer has stopped: the item is
  // dropped.
  bool Put(std::string& item) {
    std::unique_lock lock(mutex_);
    if (waiting_.size() >= kWaiting) {
      emptied_.wait(lock, [this] { return waiting_.empty() || stopped_; });
    }
    if (stopped_) {
      return false;
    }
    waiting_.push_back(std::move(item));
    item = TakeUsed();
    arrived_.notify_one();
    return true;
  }

  // Waits for the next item, taking back the buffer `item` held. False at
  // the end: the converter has closed and nothing waits.
  bool Take(std::string& item) {
    std::unique_lock lock(mutex_);
    used_.push_back(std::move(item));
    arrived_.wait(lock, [this] { return !waiting_.empty() || closed_; });
    if (waiting_.empty()) {
      return false;
    }
    item = std::move(waiting_.front());
    waiting_.pop_front();
    if (waiting_.empty()) {
      emptied_.notify_one();
    }
    return true;
  }

  // The converter: nothing more comes.
  void Close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    arrived_.notify_one();
  }

  // The writer: nothing more is wanted.
  void Stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    waiting_.clear();
    emptied_.notify_one();
  }

 private:
  static constexpr std::size_t kWaiting = 4;

  std::string TakeUsed() {
    if (used_.empty()) {
      return {};
    }
    std::string item = std::move(used_.back());
    used_.pop_back();
    return item;
  }

  std::mutex mutex_;
  std::condition_variable arrived_;  // the writer waits here
  std::condition_variable emptied_;  // the converter waits here
  std::deque<std::string> waiting_;
  std::vector<std::string> used_;
  bool closed_ = false;
  bool stopped_ = false;
};

// Writes the converted pieces until they end or a write fails.
void WritePieces(Output& output, Handoff& converted, FileStatus& status) {
  std::string bytes;
  while (converted.Take(bytes)) {
    status = output.Write(bytes);
    if (!status.ok()) {
      converted.Stop();
      return;
    }
  }
}

// Writes the converted pieces. The first is written by the converting
// thread itself; a second thread is started only when a second piece
// comes, so that a file that fits in one piece costs no thread and no
// hand-offs, and a larger one overlaps its writing with the conversion.
class PieceWriter {
 public:
  explicit PieceWriter(Output& output) : output_(output) {}
  PieceWriter(const PieceWriter&) = delete;
  PieceWriter& operator=(const PieceWriter&) = delete;
  // However the converter leaves, the writer's queue is closed, so that
  // the writer ends and is joined (writer_ is destroyed first).
  ~PieceWriter() { converted_.Close(); }

  // A piece read and converted; false once a write has failed.
  bool Put(std::string& bytes) {
    if (bytes.empty()) {
      return true;
    }
    if (!wroteFirst_) {
      wroteFirst_ = true;
      return WriteHere(bytes);
    }
    if (!writer_.joinable() && !writesHere_) {
      StartWriter();
    }
    return writesHere_ ? WriteHere(bytes) : converted_.Put(bytes);
  }

  // What the conversion held back to its end: written here when no second
  // thread was needed.
  void PutLast(std::string& bytes) {
    if (writer_.joinable() || writesHere_) {
      Put(bytes);
    } else if (!bytes.empty() && written_.ok()) {
      WriteHere(bytes);
    }
  }

  // The writes' status once every piece is written.
  FileStatus Finish() {
    converted_.Close();
    if (writer_.joinable()) {
      writer_.join();
    }
    return written_;
  }

 private:
  bool WriteHere(const std::string& bytes) {
    written_ = output_.Write(bytes);
    return written_.ok();
  }

  // A thread that cannot start (a limit on threads, too little memory)
  // costs only the overlap: this thread writes every piece itself.
  void StartWriter() {
    try {
      writer_ =
          std::jthread(WritePieces, std::ref(output_), std::ref(converted_), std::ref(written_));
    } catch (const std::system_error&) {
      writesHere_ = true;
    }
  }

  Output& output_;
  Handoff converted_;
  FileStatus written_;  // by this thread until the writer starts, then by the writer
  bool wroteFirst_ = false;
  bool writesHere_ = false;  // no writer thread could be started
  std::jthread writer_;
};

// Reads the pieces straight into the conversion, where they are still in
// the cache when they are converted, and hands the results to the writer.
void ConvertPieces(Input& input, PieceWriter& writer, Direction direction, Encoding encoding,
                   const std::function<void(std::uint64_t done)>& progress, Streamed& result) {
  ChunkedConversion conversion(direction, encoding);
  std::string bytes;
  for (;;) {
    char* const room = conversion.Room(kPiece);
    const ReadPiece piece = input.Read(room, kPiece);
    if (!piece.status.ok()) {
      result.read = piece.status;
      return;
    }
    if (piece.got == 0) {
      break;
    }
    result.bytesIn += piece.got;
    conversion.Added(piece.got, bytes);
    result.bytesOut += bytes.size();
    // False once the writer has stopped on a failure.
    if (!writer.Put(bytes)) {
      return;
    }
    // A text that ends at a zero byte (dbcs) ends the reading too: an
    // endless input (/dev/zero) ends, and a sparse file is not read through.
    if (conversion.ZeroAt()) {
      break;
    }
    progress(result.bytesIn);
  }
  conversion.Finish(bytes);
  result.encoding = conversion.encoding();
  // Only the text counts as read. (Undecided until the end, auto may end
  // it at a zero byte only now.)
  if (conversion.ZeroAt()) {
    result.zeroAt = conversion.ZeroAt();
    result.bytesIn = *result.zeroAt;
  }
  result.bytesOut += bytes.size();
  result.replacements = conversion.replacements();
  writer.PutLast(bytes);
}

}  // namespace

// Up to two threads: this one reads and converts, the writer writes.
// Writing is a copy into the system's file cache about as costly as the
// conversion, so on two processors the two overlap. (A third thread for
// reading was slower: each piece then had to travel to another
// processor's cache.)
Streamed ConvertStream(Input& input, Output& output, Direction direction,
                       const std::function<void(std::uint64_t done)>& progress, Encoding encoding) {
  Streamed result;
  PieceWriter writer(output);
  ConvertPieces(input, writer, direction, encoding, progress, result);
  result.written = writer.Finish();
  return result;
}

}  // namespace dashtab
