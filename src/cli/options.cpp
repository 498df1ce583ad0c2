/*
 * Parses the program's arguments into Options and builds the help text, both from the one kOptions
 * table. ParseArguments walks the arguments once. The first positional word picks the direction
 * and later ones become inputs. Each option is found by long name or letter and routed through
 * apply to the field it sets. Help or version ends parsing at once and skips the remaining checks;
 * otherwise a command is required and CheckCombination rejects options that conflict. UsageText
 * wraps the help lines that HelpLines pads with fixed prose and examples.
 */
#include "cli/options.h"

#include <algorithm>

namespace dashtab::cli {
namespace {

// Only the two exact command words map to a direction; any other word, including an input name
// given before the command, yields nullopt and becomes the "unknown command" error.
std::optional<Direction> DirectionFromCommand(std::string_view command) {
  if (command == "to-tab") {
    return Direction::DashesToTab;
  }
  if (command == "to-dashes") {
    return Direction::TabToDashes;
  }
  return std::nullopt;
}

// A refusal carries no options, only the reason; the empty options are what tell it apart from
// success.
ParseResult Refuse(std::string why) {
  return {std::nullopt, std::move(why)};
}

// Each table entry names one effect, and the switch in ParseArguments has a case for every one.
enum class Effect { kOutput, kInPlace, kEncoding, kVerbose, kHelp, kVersion };

// One option: how it is spelt, what it takes, and its lines in the help.
struct OptionSpec {
  Effect effect;
  std::string_view name;   // after "--"
  char letter;             // after "-"; 0 for none
  std::string_view value;  // the value's name in the help; empty for a flag
  std::string_view needs;  // what it lacks without its value, after "<option> needs "
  std::string_view help;   // beside it in the help; the lines after the first
                           // carry their own indent
};

// Every option, in the order of the help.
constexpr OptionSpec kOptions[] = {
    {Effect::kOutput, "output", 'o', "FILE", "a file name",
     "write to FILE instead of standard output ('-': standard\n"
     "                     output); FILE is replaced in one step, never half-written,\n"
     "                     and may not be the input\n"},
    {Effect::kInPlace, "in-place", 'i', "", "",
     "replace each INPUT by its conversion, one step per file\n"},
    {Effect::kEncoding, "encoding", 0, "NAME", "a name (auto, dbcs, utf-8, utf-16le or utf-16be)",
     "how the file's characters are read (default auto):\n"
     "      auto      right for most files. A byte-order mark decides (EF BB BF\n"
     "                utf-8, FF FE utf-16le, FE FF utf-16be; the mark stays);\n"
     "                without one, the first byte of 0x80 or above and the bytes\n"
     "                after it: utf-8 when they are well-formed UTF-8, else dbcs;\n"
     "                a zero byte before that means dbcs. The decision holds for\n"
     "                the whole file.\n"
     "      dbcs      for files in an ANSI code page such as GBK, Big5 or EUC-KR:\n"
     "                a byte of 0x80 or above starts a two-byte character whose\n"
     "                second byte is never replaced; a lone first byte at the\n"
     "                very end is dropped by to-dashes and kept by to-tab (as\n"
     "                in the window program). A file with a zero byte, where\n"
     "                the text would end, is not converted.\n"
     "      utf-8     for UTF-8 (and ASCII) files: every byte counts on its own;\n"
     "                zero bytes are ordinary and nothing is cut.\n"
     "      utf-16le  for UTF-16 files, such as a spreadsheet's \"Unicode text\"\n"
     "      utf-16be  export or an editor's \"Unicode\" save (little-endian on\n"
     "                Windows): TAB and '-' are 16-bit units, zero bytes are\n"
     "                ordinary, an odd last byte is kept. Name it for a UTF-16\n"
     "                file without a byte-order mark, which auto cannot tell.\n"
     "      The window program (dashtab.exe) decides as auto does.\n"},
    {Effect::kVerbose, "verbose", 'v', "", "",
     "tell on standard error what was done: files, the encoding\n"
     "                     each was converted as, bytes in and out, replacements\n"},
    {Effect::kHelp, "help", 'h', "", "", "show this help and exit\n"},
    {Effect::kVersion, "version", 'V', "", "", "show the version and exit\n"},
};

// The column where the help's text beside the options starts.
constexpr std::size_t kHelpColumn = 21;

// Exact match only, so an abbreviation such as "--out" is unknown; the table's names are distinct,
// so the first match is the only one.
const OptionSpec* FindByName(std::string_view name) {
  for (const OptionSpec& option : kOptions) {
    if (option.name == name) {
      return &option;
    }
  }
  return nullptr;
}

// The nonzero check keeps a 0 letter from matching an option that has no short form, such as
// --encoding.
const OptionSpec* FindByLetter(char letter) {
  for (const OptionSpec& option : kOptions) {
    if (option.letter != 0 && option.letter == letter) {
      return &option;
    }
  }
  return nullptr;
}

// "  -o, --output FILE  write to FILE ...": the option's lines in the help.
std::string HelpLines(const OptionSpec& option) {
  std::string line = "  ";
  if (option.letter != 0) {
    line += {'-', option.letter, ',', ' '};
  }
  line += "--";
  line += option.name;
  if (!option.value.empty()) {
    line += ' ';
    line += option.value;
  }
  // Pads to kHelpColumn but keeps at least two spaces before the text: "  -o, --output FILE" is 19
  // characters, so max(21, 21) pads it to column 21; a longer spelling would get just two spaces.
  line.resize(std::max(line.size() + 2, kHelpColumn), ' ');
  line += option.help;
  return line;
}

// Entries are joined in table order; each help string ends in its own newline, so no separator is
// added.
std::string OptionsHelp() {
  std::string help;
  for (const OptionSpec& option : kOptions) {
    help += HelpLines(option);
  }
  return help;
}

// The combinations that make no sense, once everything has been read.
std::string CheckCombination(const Options& options) {
  // Returns an empty string when the combination is acceptable, otherwise the first conflict
  // found.
  const auto& inputs = options.inputs;
  if (options.inPlace) {
    if (options.output) {
      return "--in-place and -o cannot be used together";
    }
    if (inputs.empty()) {
      return "--in-place needs at least one input file";
    }
    for (const auto& input : inputs) {
      // Standard input has no file to replace, so "-" is refused even when it stands among other
      // inputs.
      if (input == kStandardStream) {
        return "--in-place cannot replace standard input";
      }
    }
    return {};
  }
  // Without --in-place there is one output, so at most one input; zero inputs means standard
  // input.
  if (inputs.size() > 1) {
    return "several inputs need --in-place (-o takes one input)";
  }
  // Reached by "--output=" or an empty argument after -o; "-o -" passes and means standard output.
  if (options.output && options.output->empty()) {
    return "-o needs a file name";
  }
  return {};
}

}  // namespace

ParseResult ParseArguments(std::span<const std::string> arguments) {
  Options options;
  // Set by the first positional word, so options may come before the command, as in "-v to-tab x".
  bool haveCommand = false;
  // Set by "--"; from then on every argument is positional, even one that starts with '-'.
  bool optionsEnded = false;

  auto takePositional = [&](const std::string& argument) -> std::string {
    if (!haveCommand) {
      const auto direction = DirectionFromCommand(argument);
      if (!direction) {
        return "unknown command '" + argument + "' (to-tab or to-dashes)";
      }
      options.direction = *direction;
      haveCommand = true;
      return {};
    }
    options.inputs.push_back(argument);
    return {};
  };
  // A second -o is refused, whereas a second --encoding simply replaces the first.
  auto setOutput = [&](std::string value) -> std::string {
    if (options.output) {
      return "-o given twice";
    }
    options.output = std::move(value);
    return {};
  };
  auto setEncoding = [&](const std::string& name) -> std::string {
    const auto encoding = EncodingFromName(name);
    if (!encoding) {
      return "unknown encoding '" + name + "' (auto, dbcs, utf-8, utf-16le or utf-16be)";
    }
    options.encoding = *encoding;
    return {};
  };
  // No default: an option without its effect is a compile error.
  auto apply = [&](Effect effect, std::string value) -> std::string {
    switch (effect) {
      case Effect::kOutput:
        return setOutput(std::move(value));
      case Effect::kEncoding:
        return setEncoding(value);
      case Effect::kInPlace:
        options.inPlace = true;
        return {};
      case Effect::kVerbose:
        options.verbose = true;
        return {};
      case Effect::kHelp:
        options.action = Options::Action::kHelp;
        return {};
      case Effect::kVersion:
        options.action = Options::Action::kVersion;
        return {};
    }
    return {};
  };
  // The value of `option`, spelt `spelling`: the rest of the argument when
  // there is one, else the next argument.
  std::size_t i = 0;
  // Captures i by reference, so taking the next argument as the value also moves the main loop
  // past it. The next argument is taken whatever it looks like: "-o -v" writes to a file named
  // "-v". A flag ignores rest and never consumes an argument.
  auto applyWithValue = [&](const OptionSpec& option, std::string_view spelling,
                            std::optional<std::string> rest) -> std::string {
    if (option.value.empty()) {
      return apply(option.effect, {});
    }
    if (rest) {
      return apply(option.effect, std::move(*rest));
    }
    if (i + 1 < arguments.size()) {
      return apply(option.effect, arguments[++i]);
    }
    // For example "--output needs a file name" when --output is the last argument; spelling is the
    // form as typed.
    return std::string(spelling) + " needs " + std::string(option.needs);
  };

  for (; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    std::string error;
    // "-" starts with '-' but names a standard stream, so it is positional; an empty argument is
    // positional too, and as the first word it is reported as unknown command ''.
    if (optionsEnded || argument == kStandardStream || argument.empty() || argument[0] != '-') {
      error = takePositional(argument);
    } else if (argument == "--") {
      optionsEnded = true;
    } else if (argument.starts_with("--")) {
      // --name, or --name=VALUE for an option that takes one.
      const std::size_t equals = argument.find('=');
      // Without '=' the name is everything after "--"; with it the length is equals - 2:
      // "--encoding=utf-8" has '=' at 10, so the name is the 8 characters "encoding". "--=x" gives
      // an empty name, which no option has.
      const std::string name =
          argument.substr(2, equals == std::string::npos ? equals : equals - 2);
      const OptionSpec* option = FindByName(name);
      // A flag written with a value, such as "--verbose=1", is refused as unknown instead of
      // dropping the value.
      if (option == nullptr || (equals != std::string::npos && option->value.empty())) {
        error = "unknown option '" + argument + "'";
      } else {
        // The spelling passed on is "--" plus the name, without "=VALUE". An empty value, as in
        // "--output=", is still applied and is caught later by CheckCombination.
        error = applyWithValue(*option, argument.substr(0, 2 + name.size()),
                               equals == std::string::npos
                                   ? std::nullopt
                                   : std::optional(argument.substr(equals + 1)));
      }
    } else {
      // Short options, bundled or not: -iv, -o FILE, -oFILE.
      for (std::size_t at = 1; at < argument.size() && error.empty(); ++at) {
        const char letter = argument[at];
        const OptionSpec* option = FindByLetter(letter);
        if (option == nullptr) {
          // Only the offending letter is named, so in "-ivx" the message reads '-x'.
          error = std::string("unknown option '-") + letter + "'";
          break;
        }
        // A value option with characters after its letter takes them as its value: "-oFILE" gives
        // "FILE", "-ovx" gives "vx"; at the end of the argument it takes the next argument
        // instead.
        const bool takesRest = !option->value.empty() && at + 1 < argument.size();
        error = applyWithValue(*option, std::string{'-', letter},
                               takesRest ? std::optional(argument.substr(at + 1)) : std::nullopt);
        // Ends the bundle after a value option, which consumed the rest, or after -h or -V: "-vo
        // out" sets verbose then output "out", while "-hv" never reaches v.
        if (!option->value.empty() || options.action != Options::Action::kConvert) {
          break;
        }
      }
    }
    // The first error refuses the whole command line; later arguments are not examined.
    if (!error.empty()) {
      return Refuse(std::move(error));
    }
    // Help or version succeeds at once, without a command or combination checks, so "-h" alone
    // works; an error in an earlier argument, as in "bogus -h", still wins.
    if (options.action != Options::Action::kConvert) {
      return {options, {}};
    }
  }

  // Checked after the loop, so a command line holding only options or only "--" lands here.
  if (!haveCommand) {
    return Refuse("no command given (to-tab or to-dashes)");
  }
  if (std::string error = CheckCombination(options); !error.empty()) {
    return Refuse(std::move(error));
  }
  return {options, {}};
}

// The program name is spliced into both usage lines and every example, and the option lines come
// from OptionsHelp, so they follow the table the parser uses.
std::string UsageText(std::string_view program) {
  const std::string p(program);
  return "Usage: " + p + " to-tab|to-dashes [options] [INPUT]\n" + "       " + p +
         " to-tab|to-dashes --in-place [options] INPUT...\n" +
         "\n"
         "Rewrites a text file: to-tab turns every \"----\" into a TAB, to-dashes turns\n"
         "every TAB into \"----\", reading the file's characters as --encoding says.\n"
         "Without INPUT, or with INPUT '-', standard input is read.\n"
         "\n"
         "Options:\n" +
         OptionsHelp() +
         "\n"
         "On a terminal a progress line shows on standard error for several files or a\n"
         "large one. A file with a zero byte read as dbcs fails (status 1): it is\n"
         "probably UTF-16 without a mark, to be converted with --encoding utf-16le; a\n"
         "named output is left as it was. --in-place replaces regular files only.\n"
         "\n"
         "Exit status:\n"
         "  0  every input was converted\n"
         "  1  some input could not be read, converted or written (the others were done)\n"
         "  2  the command line was wrong; nothing was done\n"
         "\n"
         "Examples:\n"
         "  " +
         p +
         " to-tab table.txt -o table-tabs.txt\n"
         "  " +
         p +
         " to-dashes --in-place --verbose *.tsv\n"
         "  " +
         p +
         " to-tab --encoding utf-16le export.txt -o export-tabs.txt\n"
         "  producer | " +
         p + " to-tab > converted.txt\n";
}

// DASHTAB_VERSION is joined to the literal by adjacent-string concatenation, so it must be defined
// at build time as a string literal.
std::string VersionText(std::string_view program) {
  return std::string(program) + " " DASHTAB_VERSION "\n";
}

}  // namespace dashtab::cli
