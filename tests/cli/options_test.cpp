/*
 * Checks how ParseArguments turns a command line into Options. Table tests push each case through
 * Parse and trace the joined words, so a failing case names itself. The command picks the
 * direction, input names and the output value land in their own fields, and flags set in-place and
 * verbose. Help and version win over everything else, and encodings are matched by exact name.
 * Argument lists that make no sense must give no options and a nonempty error. The last test looks
 * for the exit statuses and an example in the usage text.
 */
#include "cli/options.h"

#include <gtest/gtest.h>

#include "cli/cli.h"

namespace dashtab::cli {
namespace {

// A braced list of words becomes the argument vector, so each test can write its command line
// inline.
ParseResult Parse(std::vector<std::string> arguments) {
  return ParseArguments(arguments);
}

TEST(ParseArguments, CommandsAndTheirInputsAndOutputs) {
  // One command line and the Options it must give; output is nullopt when no -o was given.
  struct Case {
    std::vector<std::string> arguments;
    Direction direction;
    std::vector<std::string> inputs;
    std::optional<std::string> output;
    bool inPlace;
    bool verbose;
  };
  // Options may come before the command, as in -o b to-tab a. The value of -o may be joined (-ob),
  // and --output also takes it after =. Short flags may be bundled: -iv sets both inPlace and
  // verbose.
  const Case cases[] = {
      {{"to-tab"}, Direction::DashesToTab, {}, std::nullopt, false, false},
      {{"to-dashes", "-"}, Direction::TabToDashes, {"-"}, std::nullopt, false, false},
      {{"to-tab", "a", "-o", "b"}, Direction::DashesToTab, {"a"}, "b", false, false},
      {{"-o", "b", "to-tab", "a"}, Direction::DashesToTab, {"a"}, "b", false, false},
      {{"to-tab", "a", "-ob"}, Direction::DashesToTab, {"a"}, "b", false, false},
      {{"to-tab", "a", "--output", "b"}, Direction::DashesToTab, {"a"}, "b", false, false},
      {{"to-tab", "a", "--output=b"}, Direction::DashesToTab, {"a"}, "b", false, false},
      {{"to-tab", "-o", "-"}, Direction::DashesToTab, {}, "-", false, false},
      {{"to-dashes", "-iv", "a", "b"},
       Direction::TabToDashes,
       {"a", "b"},
       std::nullopt,
       true,
       true},
      {{"to-dashes", "--in-place", "--verbose", "a"},
       Direction::TabToDashes,
       {"a"},
       std::nullopt,
       true,
       true},
      // After "--" a name that starts with a dash is a file.
      {{"to-tab", "-i", "--", "-v", "--help"},
       Direction::DashesToTab,
       {"-v", "--help"},
       std::nullopt,
       true,
       false},
  };
  // The words joined with a trailing space label any failure; {"to-tab", "a"} traces as "to-tab a
  // ".
  for (const Case& c : cases) {
    std::string line;
    for (const auto& argument : c.arguments) {
      line += argument + " ";
    }
    SCOPED_TRACE(line);
    const ParseResult result = Parse(c.arguments);
    // ASSERT returns from the whole test at the first refused case, before the empty optional
    // below is dereferenced.
    ASSERT_TRUE(result.options) << result.error;
    const Options& options = *result.options;
    EXPECT_EQ(options.action, Options::Action::kConvert);
    EXPECT_EQ(options.direction, c.direction);
    EXPECT_EQ(options.inputs, c.inputs);
    EXPECT_EQ(options.output, c.output);
    EXPECT_EQ(options.inPlace, c.inPlace);
    EXPECT_EQ(options.verbose, c.verbose);
  }
}

TEST(ParseArguments, HelpAndVersionWinOverEverythingElse) {
  EXPECT_EQ(Parse({"--help"}).options->action, Options::Action::kHelp);
  // -h still gives help after two inputs, although {"to-tab", "a", "b"} on its own is refused
  // below.
  EXPECT_EQ(Parse({"to-tab", "a", "b", "-h"}).options->action, Options::Action::kHelp);
  EXPECT_EQ(Parse({"-V"}).options->action, Options::Action::kVersion);
  EXPECT_EQ(Parse({"to-dashes", "--version"}).options->action, Options::Action::kVersion);
}

TEST(ParseArguments, EncodingByName) {
  EXPECT_EQ(Parse({"to-tab"}).options->encoding, Encoding::kAuto);
  const std::pair<const char*, Encoding> names[] = {
      {"auto", Encoding::kAuto},        {"dbcs", Encoding::kDbcs},
      {"utf-8", Encoding::kUtf8},       {"utf-16le", Encoding::kUtf16Le},
      {"utf-16be", Encoding::kUtf16Be},
  };
  for (const auto& [name, encoding] : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Parse({"to-tab", "--encoding", name, "a"}).options->encoding, encoding);
    // The joined form takes its value from the same word, so no input name is left over.
    const ParseResult joined = Parse({"to-tab", std::string("--encoding=") + name});
    EXPECT_EQ(joined.options->encoding, encoding);
    EXPECT_TRUE(joined.options->inputs.empty());
  }
  EXPECT_NE(Parse({"to-tab", "--encoding", "latin1"}).error.find("unknown encoding 'latin1'"),
            std::string::npos);
}

TEST(ParseArguments, RefusesWhatMakesNoSense) {
  // Each must be refused: no command, a flag without a command, or an unknown command. Two inputs
  // without --in-place are refused, as is --in-place with no file, with standard input "-" or with
  // -o. So are a missing or empty output value, a repeated -o, unknown flags, and a missing or
  // unknown encoding name.
  const std::vector<std::string> refused[] = {
      {},
      {"-v"},
      {"convert", "a"},
      {"to-tab", "a", "b"},
      {"to-tab", "a", "b", "-o", "c"},
      {"to-tab", "-i"},
      {"to-tab", "-i", "a", "-"},
      {"to-tab", "-i", "a", "-o", "b"},
      {"to-tab", "a", "-o"},
      {"to-tab", "a", "--output"},
      {"to-tab", "a", "--output="},
      {"to-tab", "a", "-o", "b", "-o", "c"},
      {"to-tab", "--quiet"},
      {"to-tab", "-q"},
      {"to-tab", "--encoding"},
      {"to-tab", "--encoding", "utf8"},
      {"to-tab", "--encoding=UTF-16"},
      {"to-tab", "--encoding="},
  };
  for (const auto& arguments : refused) {
    std::string line;
    for (const auto& argument : arguments) {
      line += argument + " ";
    }
    SCOPED_TRACE(line);
    const ParseResult result = Parse(arguments);
    EXPECT_FALSE(result.options);
    EXPECT_FALSE(result.error.empty());
  }
}

TEST(UsageText, DocumentsTheExitStatusesAndAnExample) {
  const std::string usage = UsageText("dashtab");
  // The two spaces on each side pick out the lines of a status listing, so a bare digit elsewhere
  // in the text does not pass.
  for (const char* part : {"  0  ", "  1  ", "  2  ", "dashtab to-tab table.txt -o"}) {
    EXPECT_NE(usage.find(part), std::string::npos) << part;
  }
}

}  // namespace
}  // namespace dashtab::cli
