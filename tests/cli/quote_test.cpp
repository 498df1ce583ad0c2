#include "cli/quote.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "support/temp_folder.h"

namespace dashtab::cli {
namespace {

TEST(QuoteName, KnownAnswers) {
  struct Case {
    std::string name;
    std::string quoted;
  };
  const Case cases[] = {
      {"", "''"},
      {"a.txt", "'a.txt'"},
      {"dir/with space.txt", "'dir/with space.txt'"},
      {"表格.txt", "'表格.txt'"},
      {"a\nb", "'a'$'\\n''b'"},
      {"\tx", "$'\\t''x'"},
      {"x\r", "'x'$'\\r'"},
      {"\x1b[31mred", "$'\\033''[31mred'"},
      {"a\x7f", "'a'$'\\177'"},
      {"\n\n", "$'\\n\\n'"},
      {"it's", "'it'\\''s'"},
      {"'", "\\'"},
      {"''a", "\\'\\''a'"},
      {"a'\nb", "'a'\\'$'\\n''b'"},
      // C1 controls, such as U+009B (the one-byte CSI), and bytes that are
      // not UTF-8 (a GBK name, a cut sequence, an overlong one, a surrogate).
      {"a\xc2\x9b"
       "b",
       "'a'$'\\302\\233''b'"},
      {"\xb1\xed.txt", "$'\\261\\355''.txt'"},
      {"a\xe4\xb8", "'a'$'\\344\\270'"},
      {"\xc0\xaf", "$'\\300\\257'"},
      {"\xed\xa0\x80", "$'\\355\\240\\200'"},
      {"\xf0\x9f\x98\x80", "'\xf0\x9f\x98\x80'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quoted);
    EXPECT_EQ(QuoteName(c.name), c.quoted);
  }
}

std::string RandomName(std::mt19937& rng) {
  const std::string pieces[] = {"a",    " ",  "'", "\n", "\x1b", "\x7f", "\xc2\x9b", "\xe8\xa1\xa8",
                                "\xb1", "\\", "$", "\"", "\t",   "\x01", "-"};
  std::string name;
  for (std::size_t n = rng() % 8; n > 0; --n) {
    name += pieces[rng() % std::size(pieces)];
  }
  return name;
}

// Whatever the name, its quoted form is one line without a control
// character, so it can neither break a message nor drive a terminal.
TEST(QuoteName, NeverHoldsAControlCharacter) {
  std::mt19937 rng(7);
  for (int i = 0; i < 2000; ++i) {
    const std::string name = RandomName(rng);
    const std::string quoted = QuoteName(name);
    for (const char c : quoted) {
      const auto byte = static_cast<unsigned char>(c);
      ASSERT_TRUE(byte >= 0x20 && byte != 0x7f) << "from " << ::testing::PrintToString(name);
    }
    ASSERT_EQ(quoted.find("\xc2\x9b"), std::string::npos);
  }
}

#ifndef _WIN32
// A user can paste a name from a message back into a shell: bash reads
// each quoted form back as the very bytes of the name.
TEST(QuoteName, BashReadsTheNameBack) {
  const dashtab::testing::TempFolder temp_folder;
  const std::filesystem::path& folder = temp_folder.path();
  std::mt19937 rng(11);
  std::vector<std::string> names;
  std::string script;
  for (int i = 0; i < 300; ++i) {
    names.push_back(RandomName(rng));
    script += "printf '%s\\0' " + QuoteName(names.back()) + "\n";
  }
  std::ofstream(folder / "script.sh", std::ios::binary) << script;
  const std::string command =
      "bash " + (folder / "script.sh").string() + " > " + (folder / "out").string();
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(folder / "out", std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();

  std::string all = bytes.str();
  for (const std::string& name : names) {
    const std::size_t end = all.find('\0');
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(all.substr(0, end), name);
    all.erase(0, end + 1);
  }
}
#endif

}  // namespace
}  // namespace dashtab::cli
