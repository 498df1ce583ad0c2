#include "cli/cli.h"

#include <algorithm>
#include <new>
#include <optional>
#include <system_error>

#include "cli/platform.h"
#include "cli/quote.h"
#include "core/out_of_memory.h"
#include "core/stream.h"
#include "win/stream_files.h"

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

class Converter {
 public:
  Converter(std::string_view program, const Options& options)
      : program_(program), options_(options), progress_(StandardErrorIsTerminal()) {}

  int Run() {
    if (options_.inputs.empty()) {
      ConvertOne(std::string(kStandardStream), 1);
    }
    for (std::size_t i = 0; i < options_.inputs.size(); ++i) {
      ConvertOne(options_.inputs[i], i + 1);
    }
    progress_.Clear();
    if (options_.verbose && options_.inputs.size() > 1) {
      Say(std::to_string(totals_.converted) + " converted, " + std::to_string(totals_.failed) +
          " failed; " + Amounts(totals_.bytesIn, totals_.bytesOut, totals_.replacements));
    }
    return totals_.failed == 0 ? kExitSuccess : kExitSomeFailed;
  }

 private:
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

  void Fail(const std::string& line) {
    Say(line);
    ++totals_.failed;
  }

  void Fail(const std::string& what, const std::string& name, const FileStatus& status) {
    Fail(what + " " + name + ": " + DescribeFileStatus(status));
  }

  bool ShowsProgress(std::uint64_t size) const {
    return progress_.enabled() && (options_.inputs.size() > 1 || size >= kLargeFile);
  }

  void ShowProgress(std::size_t index, const std::string& name, const std::string& state,
                    std::uint64_t size) {
    if (!ShowsProgress(size)) {
      return;
    }
    std::string text = std::string(program_) + ": ";
    if (options_.inputs.size() > 1) {
      text += '[';
      text += std::to_string(index);
      text += '/';
      text += std::to_string(options_.inputs.size());
      text += "] ";
    }
    progress_.Show(text + name + ": " + state);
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

  void ConvertOne(const std::string& input, std::size_t index) {
    const bool fromStdin = input == kStandardStream;
    const std::string inName = fromStdin ? "standard input" : QuoteName(input);
    const std::string output = OutputFor(input);
    const std::string outName = output.empty() ? "standard output" : QuoteName(output);

    if (!options_.inPlace && RefusesOutputIsInput(fromStdin, input, output)) {
      Fail("cannot write", outName, {FileError::kOutputIsInput, {}});
      return;
    }
    // What cannot be replaced would be written into while it is read: a
    // FIFO, or /dev/stdin on a pipe, would feed on its own output.
    if (options_.inPlace && IsWrittenInto(input)) {
      Fail("cannot convert " + inName +
           " in place: not a regular file (a pipe, a device or a standard stream cannot be "
           "replaced)");
      return;
    }
    OpenedInput source = fromStdin ? OpenedInput{StandardInput(), {}} : OpenInputFile(input);
    if (!source.input) {
      Fail("cannot read", inName, source.status);
      return;
    }
    OpenedOutput target =
        output.empty() ? OpenedOutput{StandardOutput(), {}} : CreateReplacement(output);
    if (!target.output) {
      Fail("cannot write", outName, target.status);
      return;
    }

    const std::optional<Streamed> streamed =
        Stream(*source.input, *target.output, fromStdin, index, inName, outName);
    // Closed first: Windows moves no file over one that is open.
    source.input.reset();
    if (streamed) {
      Conclude(*streamed, *target.output, inName, outName);
    }
  }

  // The conversion from the input to the output; empty when it failed, and
  // the failure is reported.
  std::optional<Streamed> Stream(Input& input, Output& output, bool fromStdin, std::size_t index,
                                 const std::string& inName, const std::string& outName) {
    const std::uint64_t expected = input.ExpectedSize();
    const auto progress = [&](std::uint64_t done) {
      if (!fromStdin) {
        const std::uint64_t total = std::max(expected, done);
        ShowProgress(index, inName, "converting " + Percent(done, total), total);
      }
    };
    Streamed streamed;
    try {
      SoftAllocationScope soft;
      streamed = ConvertStream(input, output, options_.direction, progress, options_.encoding);
    } catch (const std::bad_alloc&) {
      Fail("cannot convert", inName, {FileError::kNotEnoughMemory, {}});
      return std::nullopt;
    } catch (const std::system_error& error) {
      Fail("cannot convert", inName, {FileError::kOther, error.what()});
      return std::nullopt;
    }
    if (!streamed.read.ok()) {
      Fail("cannot read", inName, streamed.read);
      return std::nullopt;
    }
    if (!streamed.written.ok()) {
      Fail("cannot write", outName, streamed.written);
      return std::nullopt;
    }
    return streamed;
  }

  // Fails a file cut short by a zero byte (a named output is then left as
  // it was), else puts the output in its place and counts the file.
  void Conclude(const Streamed& streamed, Output& output, const std::string& inName,
                const std::string& outName) {
    const std::uint64_t sizeIn = streamed.bytesIn;
    const std::uint64_t sizeOut = streamed.bytesOut;
    if (streamed.zeroAt) {
      Fail(ZeroByteFailure(inName, *streamed.zeroAt, options_.inPlace));
      return;
    }
    const std::uint64_t replacements =
        CountReplacements(options_.direction, streamed.encoding, sizeIn, sizeOut);
    // Unchanged, a file converted in place stays untouched, its times
    // included: the new copy is dropped.
    if (!(options_.inPlace && replacements == 0 && sizeOut == sizeIn)) {
      if (const FileStatus committed = output.Commit(); !committed.ok()) {
        Fail("cannot write", outName, committed);
        return;
      }
    }

    ++totals_.converted;
    totals_.bytesIn += sizeIn;
    totals_.bytesOut += sizeOut;
    totals_.replacements += replacements;
    if (options_.verbose) {
      const std::string where = options_.inPlace ? inName : inName + " -> " + outName;
      Say(where + ": " + Amounts(sizeIn, sizeOut, replacements) + ", as " +
          ConvertedAs(streamed.encoding));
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
  ProgressLine progress_;
  Totals totals_;
};

}  // namespace

// Each "----" that became a TAB shortens the text by 3 units, each TAB that
// became "----" lengthens it by 3. Under the double-byte rule, turning TABs
// into dashes also drops a lone lead byte at the very end of the text,
// which takes one byte off: then the difference is one short of a multiple
// of 3.
std::uint64_t CountReplacements(Direction direction, Encoding encoding, std::uint64_t textLength,
                                std::uint64_t outputLength) {
  const std::uint64_t change = 3 * UnitBytes(encoding);
  if (direction == Direction::DashesToTab) {
    return (textLength - outputLength) / change;
  }
  return (outputLength + 1 - textLength) / change;
}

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
      return WriteStandardOutput(UsageText(program)).ok() ? kExitSuccess : kExitSomeFailed;
    case Options::Action::kVersion:
      return WriteStandardOutput(VersionText(program)).ok() ? kExitSuccess : kExitSomeFailed;
    case Options::Action::kConvert:
      break;
  }
  return Converter(program, options).Run();
}

}  // namespace dashtab::cli
