#include "cli/cli.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "core/batch.h"
#include "platform/process.h"
#include "cli/quote.h"
#include "cli/reasons.h"
#include "core/stream.h"
#include "platform/convert_file.h"
#include "platform/stream_files.h"

namespace dashtab::cli {
namespace {

// Below this a single file is done before a progress line would be read.
constexpr std::uint64_t kLargeFile = std::uint64_t{8} << 20;

// Under the double-byte rule the text would end at a zero byte and the
// rest be lost, so a file that holds one is not converted; a zero byte in
// a text file most often means that it is UTF-16 without a byte-order mark.
std::string ZeroByteFailure(const std::string& name, std::uint64_t offset, bool inPlace) {
  return "cannot convert " + name + (inPlace ? " in place" : "") +
         ": it holds a zero byte at offset " + std::to_string(offset) +
         ", where the text would end and the rest be lost" +
         (inPlace ? "; the file is left as it was" : "") +
         " (is it a UTF-16 file? try --encoding utf-16le)";
}

// One line on standard error, rewritten in place; only on a terminal.
class ProgressLine {
 public:
  explicit ProgressLine(bool enabled) : enabled_(enabled) {}
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  ~ProgressLine() { Clear(); }

  bool enabled() const { return enabled_; }

  void Show(const std::string& text) {
    if (!enabled_ || text == shown_) {
      return;
    }
    // Blanks over the rest of the old line: no terminal escapes needed.
    std::string line(1, '\r');
    line += text;
    if (text.size() < shown_.size()) {
      line.append(shown_.size() - text.size(), ' ');
      line += '\r';
      line += text;
    }
    WriteStandardError(line);
    shown_ = text;
  }

  void Clear() {
    if (enabled_ && !shown_.empty()) {
      std::string blank(1, '\r');
      blank.append(shown_.size(), ' ');
      blank += '\r';
      WriteStandardError(blank);
      shown_.clear();
    }
  }

 private:
  bool enabled_;
  std::string shown_;
};

struct Totals {
  int converted = 0;
  int failed = 0;
  std::uint64_t bytesIn = 0;
  std::uint64_t bytesOut = 0;
  std::uint64_t replacements = 0;
};

// What converting one input came to, kept until it is settled: its
// replacement waits to be moved into place, and its line to be said in
// the order of the inputs.
struct FileOutcome {
  std::string line;  // a failure, or what --verbose says of a file done
  bool failed = false;
  FileError error = FileError::kNone;  // of a failure with the system's reason
  std::unique_ptr<Output> output;      // to commit; empty when nothing is
  std::string outName;
  std::uint64_t bytesIn = 0;
  std::uint64_t bytesOut = 0;
  std::uint64_t replacements = 0;

  void Fail(std::string why) {
    line = std::move(why);
    failed = true;
    output.reset();
  }
  void Fail(const std::string& what, const std::string& name, const FileStatus& status) {
    Fail(what + " " + name + ": " + DescribeFileStatus(status));
    error = status.error;
  }
};

// The most processors the batch uses; past a few, the files' folder and
// the disk are what every worker waits for.
constexpr std::size_t kMostWorkers = 64;

// As many workers as processors, or as DASHTAB_WORKERS says (for tests
// that compare one worker with several), never more than inputs.
std::size_t WorkersFor(std::size_t inputs) {
  std::size_t workers = std::thread::hardware_concurrency();
  if (const char* const asked = std::getenv("DASHTAB_WORKERS")) {
    std::size_t value = 0;
    const std::string_view text(asked);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc() && end == text.data() + text.size()) {
      workers = value;
    }
  }
  return std::clamp<std::size_t>(std::min(workers, inputs), 1, kMostWorkers);
}

// A staged file stays open until it is committed: the groups waiting must
// fit in what the process may open, beside each worker's two files and
// the standard streams.
std::size_t GroupFilesWithin(std::size_t mostOpen, const BatchLimits& limits) {
  const std::size_t busy = 16 + 2 * limits.workers;
  const std::size_t spare = mostOpen > busy ? mostOpen - busy : 0;
  return std::clamp<std::size_t>(spare / limits.groupsWaiting, 1, limits.groupFiles);
}

class Converter {
 public:
  Converter(std::string_view program, const Options& options)
      : program_(program), options_(options), progress_(StandardErrorIsTerminal()) {}

  int Run() {
    if (options_.inputs.empty()) {
      FileOutcome outcome = ConvertOne(std::string(kStandardStream), false);
      Settle(outcome);
    } else {
      RunBatch();
    }
    progress_.Clear();
    if (options_.verbose && options_.inputs.size() > 1) {
      Say(std::to_string(totals_.converted) + " converted, " + std::to_string(totals_.failed) +
          " failed; " + Amounts(totals_.bytesIn, totals_.bytesOut, totals_.replacements));
    }
    return totals_.failed == 0 ? kExitSuccess : kExitSomeFailed;
  }

 private:
  // The inputs on a pool of workers. Several (all --in-place) are staged,
  // so that their replacements wait for the disk together, a group at a
  // time; a single one is committed as it is.
  void RunBatch() {
    const std::size_t count = options_.inputs.size();
    staged_ = count > 1;
    outcomes_.resize(count);
    BatchLimits limits;
    limits.workers = WorkersFor(count);
    workers_ = limits.workers;
    limits.groupFiles = GroupFilesWithin(MostOpenFiles(), limits);
    BatchWork work;
    work.convert = [this](std::size_t index) {
      outcomes_[index] = ConvertOne(options_.inputs[index], staged_);
      return outcomes_[index].bytesIn;
    };
    work.settle = [this](std::size_t begin, std::size_t end) { SettleGroup(begin, end); };
    work.identify = [this](std::size_t index) {
      return staged_ ? IdentifyFile(options_.inputs[index]) : std::nullopt;
    };
    work.showProgress = [this] { ShowLatestProgress(); };
    Batch batch(count, limits, std::move(work));
    batch_ = &batch;
    batch.Run();
    batch_ = nullptr;
  }

  // The group's new files wait for the disk at once, then each is moved
  // into place and its line said, in the order of the inputs.
  void SettleGroup(std::size_t begin, std::size_t end) {
    std::vector<Output*> staged;
    for (std::size_t i = begin; i < end; ++i) {
      if (outcomes_[i].output) {
        staged.push_back(outcomes_[i].output.get());
      }
    }
    const FileStatus flushed = FlushStaged(staged);
    CommitInOrder(begin, end, flushed);
    for (std::size_t i = begin; i < end; ++i) {
      Settle(outcomes_[i]);
      outcomes_[i] = {};
    }
  }

  // The group's new copies all hold their room on the disk until they are
  // committed, and the old files theirs: a file that found the disk full
  // may fit once the files before it are in place, as it would have one
  // file after another. So it is converted again, alone, right then.
  void CommitInOrder(std::size_t begin, std::size_t end, const FileStatus& flushed) {
    std::size_t from = begin;
    for (std::size_t i = begin; i < end; ++i) {
      if (FoundTheDiskFull(outcomes_[i])) {
        CommitGroup(from, i, flushed);
        outcomes_[i] = ConvertOne(options_.inputs[i], false);
        Commit(outcomes_[i]);
        from = i + 1;
      }
    }
    CommitGroup(from, end, flushed);
  }

  static bool FoundTheDiskFull(const FileOutcome& outcome) {
    return outcome.failed && outcome.error == FileError::kDiskFull;
  }

  // Moves the group's files into place on as many threads as there are
  // workers. What the system does after each move, freeing the old file
  // (which, on a disk that is told of freed blocks, waits for it), then
  // overlaps instead of adding up.
  void CommitGroup(std::size_t begin, std::size_t end, const FileStatus& flushed) {
    std::atomic<std::size_t> next{begin};
    const auto commitSome = [&] {
      for (std::size_t i = next++; i < end; i = next++) {
        FileOutcome& outcome = outcomes_[i];
        if (!flushed.ok() && outcome.output) {
          outcome.Fail("cannot write", outcome.outName, flushed);
        }
        Commit(outcome);
      }
    };
    std::vector<std::jthread> helpers;
    try {
      while (helpers.size() + 1 < workers_ && helpers.size() + 1 < end - begin) {
        helpers.emplace_back(commitSome);
      }
    } catch (const std::system_error&) {
      // The threads that started, and this one, do the moves.
    }
    commitSome();
  }

  static void Commit(FileOutcome& outcome) {
    if (outcome.output) {
      if (const FileStatus committed = outcome.output->Commit(); !committed.ok()) {
        outcome.Fail("cannot write", outcome.outName, committed);
      }
      outcome.output.reset();
    }
  }

  // Moves the output into place, if that is still to be done, then says and
  // counts the outcome.
  void Settle(FileOutcome& outcome) {
    Commit(outcome);
    if (!outcome.line.empty()) {
      Say(outcome.line);
    }
    if (outcome.failed) {
      ++totals_.failed;
      return;
    }
    ++totals_.converted;
    totals_.bytesIn += outcome.bytesIn;
    totals_.bytesOut += outcome.bytesOut;
    totals_.replacements += outcome.replacements;
  }

  static std::string Amounts(std::uint64_t in, std::uint64_t out, std::uint64_t replacements) {
    return std::to_string(in) + " bytes in, " + std::to_string(out) + " bytes out, " +
           std::to_string(replacements) + (replacements == 1 ? " replacement" : " replacements");
  }

  // What --verbose names: a text without any byte of 0x80 or above (or a
  // zero byte) needed no decision, and every rule gives its bytes.
  static std::string ConvertedAs(Encoding encoding) {
    return encoding == Encoding::kAuto ? "ascii" : std::string(EncodingName(encoding));
  }

  static std::string Percent(std::uint64_t done, std::uint64_t total) {
    return std::to_string(total == 0 ? 100 : done * 100 / total) + "%";
  }

  void Say(const std::string& line) {
    progress_.Clear();
    WriteStandardError(std::string(program_) + ": " + line + "\n");
  }

  bool ShowsProgress(std::uint64_t size) const {
    return progress_.enabled() && (options_.inputs.size() > 1 || size >= kLargeFile);
  }

  // From the worker converting the input: the newest state, shown by the
  // thread that writes to standard error.
  void ReportProgress(const std::string& name, std::uint64_t done, std::uint64_t total) {
    if (!ShowsProgress(total)) {
      return;
    }
    {
      std::lock_guard lock(latestMutex_);
      latest_ = name + ": converting " + Percent(done, total);
    }
    if (batch_) {
      batch_->Progressed();
    } else {
      ShowLatestProgress();
    }
  }

  // The files are counted as they finish: [3/10] is shown while the third
  // file to finish is being converted.
  // Once every file is converted, nothing is shown: the line would only
  // be wiped again by the messages that follow.
  void ShowLatestProgress() {
    std::string text = std::string(program_) + ": ";
    if (options_.inputs.size() > 1) {
      const std::size_t count = options_.inputs.size();
      const std::size_t converted = batch_->converted();
      if (converted == count) {
        return;
      }
      text += '[';
      text += std::to_string(converted + 1);
      text += '/';
      text += std::to_string(count);
      text += "] ";
    }
    std::lock_guard lock(latestMutex_);
    progress_.Show(text + latest_);
  }

  // The output named by the options for this input; empty for standard output.
  std::string OutputFor(const std::string& input) const {
    if (options_.inPlace) {
      return input;
    }
    if (options_.output && *options_.output != kStandardStream) {
      return *options_.output;
    }
    return {};
  }

  // On a worker: everything but the move into place and the messages; the
  // replacement staged, to wait for the disk with its group, or not.
  FileOutcome ConvertOne(const std::string& input, bool stage) {
    FileOutcome outcome;
    const bool fromStdin = input == kStandardStream;
    const std::string inName = fromStdin ? "standard input" : QuoteName(input);
    const std::string output = OutputFor(input);
    const std::string outName = output.empty() ? "standard output" : QuoteName(output);

    if (!options_.inPlace && RefusesOutputIsInput(fromStdin, input, output)) {
      outcome.Fail("cannot write", outName, {FileError::kOutputIsInput, {}});
      return outcome;
    }
    // What cannot be replaced would be written into while it is read: a
    // FIFO, or /dev/stdin on a pipe, would feed on its own output.
    if (options_.inPlace && IsWrittenInto(input)) {
      outcome.Fail("cannot convert " + inName +
                   " in place: not a regular file (a pipe, a device or a standard stream cannot "
                   "be replaced)");
      return outcome;
    }
    FileConversion conversion;
    if (!fromStdin) {
      conversion.source = input;
      conversion.progress = [&](std::uint64_t done, std::uint64_t size) {
        ReportProgress(inName, done, std::max(size, done));
      };
    }
    if (!output.empty()) {
      conversion.output = output;
    }
    conversion.direction = options_.direction;
    conversion.encoding = options_.encoding;
    // Unchanged, a file converted in place stays untouched, its times
    // included.
    conversion.leftAsItWas = options_.inPlace ? LeftAsItWas::kWhenUnchanged : LeftAsItWas::kNever;
    conversion.commitAt = stage ? CommitAt::kAfterStage : CommitAt::kByTheCaller;
    ConvertedFile converted = ConvertOneFile(conversion);
    Conclude(converted, inName, outName, outcome);
    return outcome;
  }

  // Fails the file, or keeps its output to be put in its place and its
  // amounts.
  void Conclude(ConvertedFile& converted, const std::string& inName, const std::string& outName,
                FileOutcome& outcome) const {
    using Failure = ConvertedFile::Failure;
    switch (converted.failure) {
      case Failure::kReading:
        outcome.Fail("cannot read", inName, converted.status);
        return;
      case Failure::kConverting:
        outcome.Fail("cannot convert", inName, converted.status);
        return;
      case Failure::kWriting:
        outcome.Fail("cannot write", outName, converted.status);
        return;
      case Failure::kZeroByte:
        outcome.Fail(ZeroByteFailure(inName, converted.zeroAt, options_.inPlace));
        return;
      case Failure::kNone:
        break;
    }
    if (converted.output) {
      outcome.output = std::move(converted.output);
      outcome.outName = outName;
    }
    outcome.bytesIn = converted.bytesIn;
    outcome.bytesOut = converted.bytesOut;
    outcome.replacements = converted.replacements;
    if (options_.verbose) {
      const std::string where = options_.inPlace ? inName : inName + " -> " + outName;
      outcome.line = where + ": " +
                     Amounts(converted.bytesIn, converted.bytesOut, converted.replacements) +
                     ", as " + ConvertedAs(converted.encoding);
    }
  }

  // Writing over the input would destroy it before it is read (through the
  // shell's truncation) or replace it unasked; file identity, not the
  // spelling of the paths, decides.
  bool RefusesOutputIsInput(bool fromStdin, const std::string& input,
                            const std::string& output) const {
    const auto in = fromStdin ? IdentifyStandardInput() : IdentifyFile(input);
    const auto out = output.empty() ? IdentifyStandardOutput() : IdentifyFile(output);
    return in && out && *in == *out;
  }

  std::string_view program_;
  const Options& options_;
  ProgressLine progress_;  // written by the thread that runs the batch only
  Totals totals_;
  std::vector<FileOutcome> outcomes_;  // each written by its worker, read when settled
  bool staged_ = false;  // several files: their replacements wait for the disk together
  std::size_t workers_ = 1;
  Batch* batch_ = nullptr;
  std::mutex latestMutex_;
  std::string latest_;  // the newest progress of any file
};

}  // namespace

int RunCommandLine(std::string_view program, std::span<const std::string> arguments) {
  const ParseResult parsed = ParseArguments(arguments);
  if (!parsed.options) {
    WriteStandardError(std::string(program) + ": " + parsed.error + "\nTry '" +
                       std::string(program) + " --help'.\n");
    return kExitUsage;
  }
  const Options& options = *parsed.options;
  switch (options.action) {
    case Options::Action::kHelp:
      return StandardOutput()->Write(UsageText(program)).ok() ? kExitSuccess : kExitSomeFailed;
    case Options::Action::kVersion:
      return StandardOutput()->Write(VersionText(program)).ok() ? kExitSuccess : kExitSomeFailed;
    case Options::Action::kConvert:
      break;
  }
  return Converter(program, options).Run();
}

}  // namespace dashtab::cli
