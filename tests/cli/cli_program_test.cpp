// The command-line program as its users meet it: a real process, its
// arguments, streams, files and exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>

#include "core/reference_replace.h"
#include "core/worked_conversions.h"
#include "program_fixture.h"

namespace dashtab::testing {
namespace {

namespace fs = std::filesystem;

// The worked results of the conversion, through files and through the
// standard streams: under dbcs the program gives the same bytes as the
// window program.
TEST_F(ProgramTest, WorkedTableThroughFilesAndStreams) {
  const auto& rows = testing::kWorkedConversions;
  for (const testing::WorkedConversion& row : rows) {
    SCOPED_TRACE(std::string(row.source) + " with selection " + std::to_string(row.selection));
    const std::string command = row.selection == 0 ? "to-tab" : "to-dashes";
    const std::string source = File("source.txt", Hex(row.source));
    const std::string output = Path("output.txt");

    const ProgramResult toFile = RunCli({command, "--encoding", "dbcs", source, "-o", output});
    EXPECT_EQ(toFile.status, 0) << toFile.err;
    EXPECT_EQ(Contents(output), Hex(row.output));

    const ProgramResult streams = RunCli({command, "--encoding=dbcs"}, Hex(row.source));
    EXPECT_EQ(streams.status, 0) << streams.err;
    EXPECT_EQ(streams.out, Hex(row.output));
  }
}

// A file of several MiB is read and converted piece by piece. Runs that
// no piece may be cut inside (dashes, lead bytes, longer than any piece)
// and short interesting runs everywhere else put every kind of byte at
// every piece edge; the result must be the plain loop's over the whole.
std::string LargeMixedText() {
  std::mt19937 rng(5);
  const char alphabet[] = {'\t', '-', '-', '-', 'a', '\r', '\n', '\x81', '\xB0', '\xFE'};
  std::string text;
  while (text.size() < (std::size_t{5} << 20)) {
    switch (rng() % 200) {
      case 0:
        text.append(1 + rng() % (std::size_t{3} << 20), '-');
        break;
      case 1:
        text.append(1 + rng() % (std::size_t{3} << 20), '\xB0');
        break;
      default:
        for (int i = 0; i < 4096; ++i) {
          text += alphabet[rng() % std::size(alphabet)];
        }
    }
  }
  return text;
}

TEST_F(ProgramTest, LargeFileConvertsAsAWhole) {
  const std::string text = LargeMixedText();
  const std::string source = File("large.txt", text);
  const std::string output = Path("output.txt");
  for (const bool toTab : {true, false}) {
    SCOPED_TRACE(toTab ? "to-tab" : "to-dashes");
    const std::string expected =
        ReferenceReplace(text, toTab ? "----" : "\t", std::string(toTab ? "\t" : "----"),
                         std::nullopt, std::nullopt, true);
    const ProgramResult toFile = RunCli({toTab ? "to-tab" : "to-dashes", source, "-o", output});
    EXPECT_EQ(toFile.status, 0) << toFile.err;
    EXPECT_TRUE(Contents(output) == expected);
    const ProgramResult streams = RunCli({toTab ? "to-tab" : "to-dashes"}, text);
    EXPECT_EQ(streams.status, 0) << streams.err;
    EXPECT_TRUE(streams.out == expected);
  }
}

TEST_F(ProgramTest, DashMeansStandardStreams) {
  const ProgramResult result = RunCli({"to-tab", "-", "-o", "-"}, "a----b\r\n");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "a\tb\r\n");
  EXPECT_EQ(result.err, "");
}

TEST_F(ProgramTest, OneInputWithoutOutputGoesToStandardOutput) {
  const std::string source = File("a.txt", "x\ty");
  const ProgramResult result = RunCli({"to-dashes", source});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "x----y");
  EXPECT_EQ(Contents(source), "x\ty");
}

// Names are UTF-8 inside the program and reach the system unchanged.
TEST_F(ProgramTest, NonAsciiFileNames) {
  const std::string source = File("表格.txt", "a----b");
  const std::string output = Path("转换后的文件.txt");
  const ProgramResult result = RunCli({"to-tab", source, "-o", output, "--verbose"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(Contents(output), "a\tb");
  EXPECT_NE(result.err.find("转换后的文件.txt"), std::string::npos) << result.err;
}

TEST_F(ProgramTest, SeveralFilesInPlace) {
  const std::string a = File("a.txt", "1----2----3");
  const std::string b = File("b.txt", "no dashes here");
  const std::string c = File("c.txt", "------\n");
  // A file that the conversion leaves as it is keeps its time too.
  const auto old = fs::last_write_time(PathFromUtf8(b)) - std::chrono::hours(48);
  fs::last_write_time(PathFromUtf8(b), old);
  const ProgramResult result = RunCli({"to-tab", "--in-place", "--verbose", a, b, c});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(Contents(a), "1\t2\t3");
  EXPECT_EQ(Contents(b), "no dashes here");
  EXPECT_TRUE(fs::last_write_time(PathFromUtf8(b)) == old);
  EXPECT_EQ(Contents(c), "\t--\n");
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err.find("a.txt': 11 bytes in, 5 bytes out, 2 replacements"), std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("b.txt': 14 bytes in, 14 bytes out, 0 replacements"), std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("3 converted, 0 failed; 32 bytes in, 23 bytes out, 3 replacements"),
            std::string::npos)
      << result.err;
  // Standard error is not a terminal here: no progress line.
  EXPECT_EQ(result.err.find('\r'), std::string::npos);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
}

TEST_F(ProgramTest, AFailureDoesNotStopTheOtherFiles) {
  const std::string a = File("a.txt", "a\tb");
  const std::string missing = Path("missing.txt");
  const std::string c = File("c.txt", "\t");
  const ProgramResult result = RunCli({"to-dashes", "-i", "-v", a, missing, c});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(Contents(a), "a----b");
  EXPECT_EQ(Contents(c), "----");
  EXPECT_NE(result.err.find("cannot read '" + missing + "': no such file"), std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("2 converted, 1 failed"), std::string::npos) << result.err;
}

// A batch of many files, in place, on one worker and on several: the same
// bytes in every file, the same messages in the same order (the order of
// the inputs), the same status. Among the good files (table text, UTF-8,
// UTF-16 with a mark, files the conversion leaves as they are) stand a
// missing file, a folder, a file with a zero byte and one file named a
// second time, which is converted again from the first conversion's
// result; there are more files than one group holds.
TEST_F(ProgramTest, SeveralWorkersDoWhatOneWorkerDoes) {
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 300; ++i) {
    std::string text;
    for (int line = 0; line <= i % 7; ++line) {
      text += "id-" + std::to_string(i) + "----\xC3\xFB\xB3\xC6--------3.14\t-- note\r\n";
    }
    switch (i % 5) {
      case 1:
        text = "\xE5\x90\x8D----\xE5\x80\xBC\t" + std::to_string(i);  // UTF-8
        break;
      case 2:
        text = std::string("\xFF\xFE-\0-\0-\0-\0a\0", 12);  // UTF-16LE with its mark
        break;
      case 3:
        text = "nothing to replace " + std::to_string(i);
        break;
    }
    files.emplace_back(std::to_string(1000 + i) + ".txt", text);
  }
  files.emplace_back("zero.txt", std::string("a----b\0c----", 12));
  fs::create_directory(folder_ / "folder");
  std::vector<std::string> inputs{"to-tab", "--in-place", "--verbose"};
  for (std::size_t i = 0; i < files.size(); ++i) {
    inputs.push_back(Path(files[i].first));
    if (i == 17) {
      inputs.push_back(Path("missing.txt"));
    } else if (i == 100) {
      inputs.push_back(Path("folder"));
    } else if (i == 200) {
      inputs.push_back(Path(files[150].first));
    }
  }

  struct Outcome {
    int status = -1;
    std::string err;
    std::vector<std::string> contents;
    std::vector<std::string> names;
  };
  const auto run = [&](int workers) {
    for (const auto& [name, text] : files) {
      File(name, text);
    }
    ProgramRun batch;
    batch.arguments = inputs;
    batch.workers = workers;
    const ProgramResult result = RunProgram(batch);
    Outcome outcome{result.status, result.err, {}, Names()};
    for (const auto& file : files) {
      outcome.contents.push_back(Contents(Path(file.first)));
    }
    return outcome;
  };
  const Outcome one = run(1);
  // Against known answers: the table text (dbcs, ASCII) as the plain scan
  // converts it, the failures and the total.
  EXPECT_EQ(one.status, 1);
  EXPECT_EQ(one.contents[0], ReferenceReplace(files[0].second, "----", std::string("\t"),
                                              std::nullopt, std::nullopt, true));
  EXPECT_EQ(one.contents[2], std::string("\xFF\xFE\t\0a\0", 6));
  EXPECT_EQ(one.contents.back(), files.back().second);
  EXPECT_NE(one.err.find("cannot read '" + Path("missing.txt") + "': no such file\n"),
            std::string::npos);
  EXPECT_NE(one.err.find("cannot read '" + Path("folder") + "': is a directory\n"),
            std::string::npos);
  EXPECT_NE(one.err.find("cannot convert '" + Path("zero.txt") + "' in place: it holds a zero"),
            std::string::npos);
  // Named again, the file is found converted already.
  const std::string again = std::to_string(one.contents[150].size());
  EXPECT_NE(one.err.find("1150.txt': " + again + " bytes in, " + again + " bytes out, 0 "),
            std::string::npos)
      << one.err;
  EXPECT_NE(one.err.find(": 301 converted, 3 failed; "), std::string::npos) << one.err;
  EXPECT_EQ(std::count(one.names.begin(), one.names.end(), std::string()), 0);
  EXPECT_EQ(one.names.size(), files.size() + 1) << "a new file was left behind";

  for (const int workers : {2, 5}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    const Outcome several = run(workers);
    EXPECT_EQ(several.status, one.status);
    EXPECT_EQ(several.err, one.err);
    EXPECT_TRUE(several.contents == one.contents);
    EXPECT_EQ(several.names, one.names);
  }
}

TEST_F(ProgramTest, VerboseCountsTheDroppedLeadByteApart) {
  // Four TABs become dashes; the lone lead byte at the end goes.
  const ProgramResult result = RunCli({"to-dashes", "-v"}, "\t\t\t\t\xB0");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "----------------");
  EXPECT_NE(result.err.find("5 bytes in, 16 bytes out, 4 replacements"), std::string::npos)
      << result.err;
}

// The lone lead byte at the very end, in both directions as the help
// says and as the window program gives it: dropped by to-dashes, kept by
// to-tab; in place, a file that keeps it and has no match is untouched.
TEST_F(ProgramTest, TheLoneLeadByteAtTheEndAsTheHelpSays) {
  EXPECT_EQ(RunCli({"to-dashes"}, "a\tb\xB0").out, "a----b");
  EXPECT_EQ(RunCli({"to-tab"}, "a----b\xB0").out, "a\tb\xB0");
  const std::string help = RunCli({"--help"}).out;
  EXPECT_NE(help.find("very end is dropped by to-dashes and kept by to-tab"), std::string::npos)
      << help;
  const std::string file = File("lone.txt", "ab\xB0");
  const ProgramResult result = RunCli({"to-tab", "--in-place", "-v", file});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.err.find("3 bytes in, 3 bytes out, 0 replacements"), std::string::npos)
      << result.err;
  EXPECT_EQ(Contents(file), "ab\xB0");
}

// UTF-16 without a mark meets a zero byte before any byte of 0x80 or
// above: auto takes it as dbcs, as --encoding dbcs does, where the text
// would end there. The file fails and names the way to convert it whole; a
// named output is not made, standard output keeps the text before it.
TEST_F(ProgramTest, ZeroByteFailsTheFileUnderDbcs) {
  const std::string bytes("a\0-\0-\0-\0-\0", 10);
  const std::string source = File("utf16.txt", bytes);
  const std::string output = Path("output.txt");
  const std::string kept = File("kept.txt", "old");
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, {"--encoding", "dbcs"}, {"--encoding=auto"}}) {
    SCOPED_TRACE(options.empty() ? "default" : options.back());
    const auto run = [&](std::vector<std::string> arguments) {
      arguments.insert(arguments.end(), options.begin(), options.end());
      const ProgramResult result = RunCli(arguments);
      EXPECT_EQ(result.status, 1);
      EXPECT_NE(result.err.find("cannot convert '" + source +
                                "': it holds a zero byte at offset 1, where the text would end"),
                std::string::npos)
          << result.err;
      EXPECT_NE(result.err.find("--encoding utf-16le"), std::string::npos) << result.err;
      return result;
    };
    EXPECT_EQ(run({"to-tab", source}).out, "a");
    run({"to-tab", source, "-o", output});
    EXPECT_FALSE(fs::exists(output));
    run({"to-tab", source, "-o", kept});
    EXPECT_EQ(Contents(kept), "old");
  }
  const ProgramResult whole = RunCli({"to-tab", "--encoding", "utf-16le", source});
  EXPECT_EQ(whole.status, 0);
  EXPECT_EQ(whole.out, std::string("a\0\t\0", 4));
  EXPECT_EQ(whole.err, "");
}

// UTF-16 units of an ASCII text: each letter and its zero byte in the
// order of the encoding.
std::string Units(std::string_view ascii, Encoding encoding) {
  return UnitsOf(ascii, encoding);
}

const std::string kMarkLe = "\xFF\xFE";
const std::string kMarkBe = "\xFE\xFF";
const std::string kMark8 = "\xEF\xBB\xBF";
const std::string kMiddle = "\xE4\xB8\xAD";            // 中 in UTF-8
const std::string kName = "\xE5\x90\x8D\xE7\xA7\xB0";  // 名称 in UTF-8
const std::string kValue = "\xE5\x80\xBC";             // 值 in UTF-8
const std::string kNameGbk = "\xC3\xFB\xB3\xC6";       // 名称 in GBK
const std::string kPairLe("\x3D\xD8\x00\xDE", 4);      // U+1F600, UTF-16LE
const std::string kPairBe("\xD8\x3D\xDE\x00", 4);

// Known answers for each encoding, named and (where the bytes tell) found by
// auto; --verbose names the encoding taken.
TEST_F(ProgramTest, EachEncodingKnownAnswers) {
  const Encoding le = Encoding::kUtf16Le;
  const Encoding be = Encoding::kUtf16Be;
  struct Case {
    const char* what;
    const char* command;
    std::string source;
    const char* encoding;  // as named on the command line
    std::string output;
    const char* verbose;  // what auto takes
  };
  const Case cases[] = {
      {"UTF-8: a TAB after 中", "to-dashes", kMiddle + "\t" + kMiddle + "\t1\r\n", "utf-8",
       kMiddle + "----" + kMiddle + "----1\r\n", "utf-8"},
      {"UTF-8: dashes after 名称", "to-tab", kName + "----" + kValue + "-----", "utf-8",
       kName + "\t" + kValue + "\t-", "utf-8"},
      {"UTF-8 with a mark", "to-tab", kMark8 + kName + "----" + kValue, "utf-8",
       kMark8 + kName + "\t" + kValue, "utf-8"},
      {"UTF-8: a zero byte is ordinary", "to-tab", kMiddle + std::string("\0----", 5), "utf-8",
       kMiddle + std::string("\0\t", 2), "utf-8"},
      {"UTF-8: a lone final byte stays", "to-dashes", "a\t\xE4", "utf-8", "a----\xE4", "dbcs"},
      {"UTF-16LE with a mark", "to-dashes", kMarkLe + Units("id\tname\r\n7\tx\r\n", le), "utf-16le",
       kMarkLe + Units("id----name\r\n7----x\r\n", le), "utf-16le"},
      {"UTF-16LE with a mark, back", "to-tab", kMarkLe + Units("a--------b-----", le), "utf-16le",
       kMarkLe + Units("a\t\tb\t-", le), "utf-16le"},
      {"UTF-16BE with a mark", "to-dashes", kMarkBe + Units("a\tb\t", be), "utf-16be",
       kMarkBe + Units("a----b----", be), "utf-16be"},
      {"UTF-16BE with a mark, back", "to-tab", kMarkBe + Units("----a----", be), "utf-16be",
       kMarkBe + Units("\ta\t", be), "utf-16be"},
      {"surrogate pairs around TABs", "to-dashes",
       kMarkLe + kPairLe + Units("\t", le) + kPairLe + Units("\t", le) + kPairLe, "utf-16le",
       kMarkLe + kPairLe + Units("----", le) + kPairLe + Units("----", le) + kPairLe, "utf-16le"},
      {"surrogate pairs around dashes, big-endian", "to-tab",
       kMarkBe + kPairBe + Units("----", be) + kPairBe, "utf-16be",
       kMarkBe + kPairBe + Units("\t", be) + kPairBe, "utf-16be"},
      {"an odd final byte stays", "to-dashes", kMarkLe + Units("a\t", le) + "\x09", "utf-16le",
       kMarkLe + Units("a----", le) + "\x09", "utf-16le"},
      {"GBK stays dbcs", "to-tab", kNameGbk + "----\xB0\xA1\r\n\xB0-----", "dbcs",
       kNameGbk + "\t\xB0\xA1\r\n\xB0-\t", "dbcs"},
      {"GBK: a lone final lead byte goes", "to-dashes", kNameGbk + "\t\xB0", "dbcs",
       kNameGbk + "----", "dbcs"},
  };
  const std::string output = Path("output.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string source = File("source.txt", c.source);
    const ProgramResult named = RunCli({c.command, "--encoding", c.encoding, source, "-o", output});
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_TRUE(Contents(output) == c.output) << ::testing::PrintToString(Contents(output));

    const ProgramResult found = RunCli({c.command, "-v"}, c.source);
    EXPECT_EQ(found.status, 0) << found.err;
    EXPECT_NE(found.err.find(std::string(", as ") + c.verbose), std::string::npos) << found.err;
    if (std::string_view(c.verbose) == c.encoding) {
      EXPECT_TRUE(found.out == c.output) << ::testing::PrintToString(found.out);
    }
  }
}

// A UTF-8 file whose first 300 KiB are plain ASCII: auto decides only at
// the first Chinese character, pieces after the first, and converts all of
// it as UTF-8; a GBK file of the same shape stays dbcs. --in-place counts
// the replacements by the units of the encoding taken.
TEST_F(ProgramTest, AutoDecidesLateAndHoldsToTheEnd) {
  std::string ascii;
  while (ascii.size() < (std::size_t{300} << 10)) {
    ascii += "row-1\tcell----x\r\n";
  }
  const std::string utf8Tail = kMiddle + "\t" + kName + "\t-\r\n" + kMiddle;
  const std::string gbkTail = kNameGbk + "\t\xB0\xA1\t\x81";
  const struct {
    std::string source;
    std::string expected;
    const char* verbose;
  } cases[] = {
      {ascii + utf8Tail,
       ReferenceConvert(ascii + utf8Tail, Direction::TabToDashes, Encoding::kUtf8).bytes,
       ", as utf-8"},
      {ascii + gbkTail,
       ReferenceConvert(ascii + gbkTail, Direction::TabToDashes, Encoding::kDbcs).bytes,
       ", as dbcs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.verbose);
    const std::string source = File("late.txt", c.source);
    const ProgramResult result = RunCli({"to-dashes", "-i", "-v", source});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(Contents(source) == c.expected);
    const std::uint64_t replacements = (c.expected.size() + 1 - c.source.size()) / 3;
    EXPECT_NE(result.err.find(std::to_string(replacements) + " replacements" + c.verbose),
              std::string::npos)
        << result.err;
  }
  // The two ways differ: the TAB after 中 is a second byte under dbcs.
  EXPECT_NE(cases[0].expected,
            ReferenceConvert(cases[0].source, Direction::TabToDashes, Encoding::kDbcs).bytes);
}

// A UTF-16 file of several pieces, with runs of dashes and TABs across
// every piece edge, each way, in place: the replacements are counted in
// units.
TEST_F(ProgramTest, LargeUtf16FileInPlace) {
  std::mt19937 rng(7);
  const char* words[] = {"\t", "----", "-", "ab", "\r\n", "-------"};
  std::string ascii;
  while (ascii.size() < (std::size_t{700} << 10)) {
    ascii += words[rng() % std::size(words)];
  }
  for (const Encoding encoding : {Encoding::kUtf16Le, Encoding::kUtf16Be}) {
    const std::string name(EncodingName(encoding));
    SCOPED_TRACE(name);
    const std::string text = Units(ascii, encoding) + "\x2D";  // and an odd final byte
    for (const Direction direction : {Direction::DashesToTab, Direction::TabToDashes}) {
      const std::string source = File("wide.txt", text);
      const bool toTab = direction == Direction::DashesToTab;
      const ProgramResult result =
          RunCli({toTab ? "to-tab" : "to-dashes", "--encoding", name, "-i", "-v", source});
      EXPECT_EQ(result.status, 0) << result.err;
      const std::string expected = ReferenceConvert(text, direction, encoding).bytes;
      EXPECT_TRUE(Contents(source) == expected);
      const std::uint64_t replacements =
          (toTab ? text.size() - expected.size() : expected.size() - text.size()) / 6;
      EXPECT_NE(result.err.find(std::to_string(replacements) + " replacements, as " + name),
                std::string::npos)
          << result.err;
    }
  }
}

// In place, the text before a zero byte would replace the whole file: of
// a UTF-16 file without a byte-order mark, next to nothing would be left.
// Such a file is left as it was and says so, the others are converted.
TEST_F(ProgramTest, InPlaceLeavesATextCutShortByAZeroByteAsItWas) {
  const std::string utf16 = std::string("a\0-\0-\0-\0-\0", 10);
  // The zero byte in the second piece that the program reads.
  std::string late;
  while (late.size() < 300 * 1024) {
    late += "x----";
  }
  const std::size_t lateOffset = late.size();
  late += std::string("\0----", 5);
  const std::string a = File("utf16.txt", utf16);
  const std::string b = File("late.txt", late);
  const std::string c = File("fine.txt", "a----b");

  const ProgramResult result = RunCli({"to-tab", "--in-place", a, b, c});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(Contents(a), utf16);
  EXPECT_TRUE(Contents(b) == late);
  EXPECT_EQ(Contents(c), "a\tb");
  for (const auto& [name, offset] : {std::pair{a, std::size_t{1}}, std::pair{b, lateOffset}}) {
    const std::string message = "cannot convert '" + name +
                                "' in place: it holds a zero byte at offset " +
                                std::to_string(offset) + ",";
    EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
  }
  EXPECT_NE(result.err.find("the file is left as it was"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("--encoding utf-16le"), std::string::npos) << result.err;
  EXPECT_EQ(Names(), (std::vector<std::string>{"fine.txt", "late.txt", "utf16.txt"}));
}

TEST_F(ProgramTest, HelpAndVersion) {
  const ProgramResult help = RunCli({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* part :
       {"Usage:", "to-tab", "to-dashes", "--in-place", "--output", "--verbose", "--encoding NAME",
        "dbcs", "utf-8", "utf-16le", "utf-16be", "auto", "window program",
        "Exit status:", "  2  the command line was wrong", "Examples:"}) {
    EXPECT_NE(help.out.find(part), std::string::npos) << part;
  }
  const ProgramResult version = RunCli({"to-tab", "--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_NE(version.out.find(" 1."), std::string::npos) << version.out;
}

// Every refusal and failure: its exit status and the message naming the
// file and the reason.
TEST_F(ProgramTest, FailuresWithTheirMessagesAndStatus) {
  const std::string source = File("in.txt", "a----b");
  fs::create_directory(folder_ / "folder");
  const std::string folder = Path("folder");
  const std::string missing = Path("missing.txt");
  const std::string noFolder = Utf8(folder_ / "no-such-folder" / "out.txt");
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {{"to-tab", missing}, 1, "cannot read '" + missing + "': no such file"},
      {{"to-tab", folder}, 1, "cannot read '" + folder + "': is a directory"},
      {{"to-tab", source, "-o", folder}, 1, "cannot write '" + folder + "': is a directory"},
      {{"to-tab", source, "-o", noFolder}, 1, "cannot write '" + noFolder + "': no such folder"},
      {{"to-tab", source, "-o", source},
       1,
       "cannot write '" + source + "': the output is the input"},
      {{}, 2, "no command given"},
      {{"to-spaces", source}, 2, "unknown command 'to-spaces'"},
      {{"to-tab", "--fast", source}, 2, "unknown option '--fast'"},
      {{"to-tab", "-x", source}, 2, "unknown option '-x'"},
      {{"to-tab", source, source}, 2, "several inputs need --in-place"},
      {{"to-tab", "-i", source, "-o", missing}, 2, "--in-place and -o cannot be used together"},
      {{"to-tab", "-i"}, 2, "--in-place needs at least one input file"},
      {{"to-tab", "-i", "-"}, 2, "--in-place cannot replace standard input"},
      {{"to-tab", source, "-o"}, 2, "-o needs a file name"},
      {{"to-tab", source, "-o", "a", "-o", "b"}, 2, "-o given twice"},
      {{"to-tab", "--encoding", "utf-32", source}, 2, "unknown encoding 'utf-32'"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const auto& argument : c.arguments) {
      line += argument + " ";
    }
    SCOPED_TRACE(line);
    const ProgramResult result = RunCli(c.arguments);
    EXPECT_EQ(result.status, c.status);
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    if (c.status == 2) {
      EXPECT_NE(result.err.find("--help"), std::string::npos) << result.err;
    }
    EXPECT_EQ(result.out, "");
  }
  EXPECT_EQ(Contents(source), "a----b");
  EXPECT_EQ(Names(), (std::vector<std::string>{"folder", "in.txt"}));
}

// The same file under another spelling, and standard output opened on the
// input (as by ">>"), are refused: the input stays as it was.
TEST_F(ProgramTest, OutputIsInputIsRefusedByIdentity) {
  fs::create_directory(folder_ / "sub");
  const std::string source = File("sub/in.txt", "a----b");
  const std::string otherSpelling = Utf8(folder_ / "sub" / ".." / "sub" / "in.txt");
  const ProgramResult named = RunCli({"to-tab", source, "-o", otherSpelling});
  EXPECT_EQ(named.status, 1);
  EXPECT_NE(named.err.find("the output is the input"), std::string::npos) << named.err;

  ProgramRun run;
  run.arguments = {"to-tab", otherSpelling};
  run.outputFile = source;
  const ProgramResult redirected = RunProgram(run);
  EXPECT_EQ(redirected.status, 1);
  EXPECT_NE(redirected.err.find("cannot write standard output: the output is the input"),
            std::string::npos)
      << redirected.err;
  EXPECT_EQ(Contents(source), "a----b");

  // --in-place is the way to replace a file by its conversion.
  EXPECT_EQ(RunCli({"to-tab", "--in-place", otherSpelling}).status, 0);
  EXPECT_EQ(Contents(source), "a\tb");
}

TEST_F(ProgramTest, OutputReplacesAnExistingFileWhole) {
  const std::string source = File("in.txt", "a----b");
  const std::string output = File("out.txt", std::string(1000, 'x'));
  const ProgramResult result = RunCli({"to-tab", source, "--output=" + output});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(Contents(output), "a\tb");
  EXPECT_EQ(Names(), (std::vector<std::string>{"in.txt", "out.txt"}));
}

}  // namespace
}  // namespace dashtab::testing
