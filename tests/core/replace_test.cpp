/*
 * Tests ReplaceSubtext on known hexadecimal answers, on its start, count and omitted-replacement
 * options, on an empty search text, on a start at a trail byte, and on ASCII-only case folding. A
 * random differential test then compares it with ReferenceReplace over every argument combination.
 * ReferenceReplace is checked against the same known answers, so the two cannot agree on a shared
 * mistake.
 */
#include "core/replace.h"

#include <gtest/gtest.h>

#include <random>

#include "core/reference_replace.h"

namespace dashtab {
namespace {

using testing::Hex;
using testing::ReferenceReplace;

// Each field is a string of space-separated hexadecimal bytes, which Hex decodes before the bytes
// are wrapped in a Text.
struct WorkedCase {
  const char* text;
  const char* search;
  const char* replacement;
  const char* result;
};

// Known answers, bytes in hexadecimal: 09 is TAB, 2D the hyphen.
const WorkedCase kWorked[] = {
    {"61 2D 2D 2D 2D 62", "2D 2D 2D 2D", "09", "61 09 62"},
    {"2D 2D 2D 2D 2D", "2D 2D 2D 2D", "09", "09 2D"},
    {"2D 2D 2D 2D 2D 2D", "2D 2D 2D 2D", "09", "09 2D 2D"},
    {"2D 2D 2D 2D 2D 2D 2D 2D", "2D 2D 2D 2D", "09", "09 09"},
    {"2D 2D 2D", "2D 2D 2D 2D", "09", "2D 2D 2D"},
    {"B0 A1 2D 2D 2D 2D", "2D 2D 2D 2D", "09", "B0 A1 09"},
    {"B0 2D 2D 2D 2D 2D", "2D 2D 2D 2D", "09", "B0 2D 09"},
    {"61 62 B0", "2D 2D 2D 2D", "09", "61 62 B0"},
    {"61 09 62", "09", "2D 2D 2D 2D", "61 2D 2D 2D 2D 62"},
    {"09 09", "09", "2D 2D 2D 2D", "2D 2D 2D 2D 2D 2D 2D 2D"},
    {"61 81 09 62 09 63", "09", "2D 2D 2D 2D", "61 81 09 62 2D 2D 2D 2D 63"},
    {"61 62 B0", "09", "2D 2D 2D 2D", "61 62"},
    {"61 B0 A1 B0", "09", "2D 2D 2D 2D", "61 B0 A1"},
    {"", "09", "2D 2D 2D 2D", ""},
    {"", "2D 2D 2D 2D", "09", ""},
};

// SCOPED_TRACE names the failing row by its text and search bytes, since every row runs inside one
// test.
TEST(ReplaceSubtext, WorkedResults) {
  for (const auto& c : kWorked) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.search);
    const Text result =
        ReplaceSubtext(Text(Hex(c.text)), Text(Hex(c.search)), Text(Hex(c.replacement)));
    EXPECT_EQ(result.view(), Hex(c.result));
  }
}

TEST(ReplaceSubtext, StartCountAndOmittedReplacement) {
  struct Case {
    const char* name;
    std::optional<Text> replacement;
    std::optional<int> start;
    std::optional<int> count;
    const char* result;
  };
  const Text plus = "+";
  // In "a-a-a-" the dashes are bytes 2, 4 and 6, counting from 1. So start 3 replaces only the
  // last two, and start 7 lies past the end and replaces none. A start of 0 or below acts as 1, a
  // negative count replaces all, and an omitted replacement deletes each match, giving "aaa".
  const Case cases[] = {
      {"count 2", plus, std::nullopt, 2, "a+a+a-"},
      {"start 3", plus, 3, std::nullopt, "a-a+a+"},
      {"start 7", plus, 7, std::nullopt, "a-a-a-"},
      {"count 0", plus, std::nullopt, 0, "a-a-a-"},
      {"replacement omitted", std::nullopt, std::nullopt, std::nullopt, "aaa"},
      {"negative count", plus, std::nullopt, -1, "a+a+a+"},
      {"start 0 counts as 1", plus, 0, std::nullopt, "a+a+a+"},
      {"negative start", plus, -5, std::nullopt, "a+a+a+"},
      {"start 6, the last byte", plus, 6, std::nullopt, "a-a-a+"},
      {"start 2 and count 1", plus, 2, 1, "a+a-a-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReplaceSubtext("a-a-a-", "-", c.replacement, c.start, c.count).view(), c.result);
  }
}

TEST(ReplaceSubtext, EmptySearchTextChangesNothing) {
  EXPECT_EQ(ReplaceSubtext("abc", "", Text("x")).view(), "abc");
}

// Byte 2 is the TAB that follows lead byte 81. Scanning from it treats it as a character of its
// own, so both TABs become dashes.
TEST(ReplaceSubtext, StartInsideACharacterScansFromThere) {
  // The scan starts at the given byte even when it is a trail byte.
  EXPECT_EQ(ReplaceSubtext(Text(Hex("81 09 09")), "\t", Text("-"), 2).view(), Hex("81 2D 2D"));
}

// Passing false as the last argument turns case sensitivity off, so "Ab" and "aB" both match "ab";
// passing true matches neither.
TEST(ReplaceSubtext, CaseInsensitiveFoldsAsciiLettersOnly) {
  EXPECT_EQ(ReplaceSubtext("xAbaBx", "ab", Text("_"), std::nullopt, std::nullopt, false).view(),
            "x__x");
  EXPECT_EQ(ReplaceSubtext("xAbaBx", "ab", Text("_"), std::nullopt, std::nullopt, true).view(),
            "xAbaBx");
  // '@' (0x40) and '`' (0x60) differ by the case bit but are not letters.
  EXPECT_EQ(ReplaceSubtext("@`", "`", Text("!"), std::nullopt, std::nullopt, false).view(), "@!");
  // '[' (0x5B) and '{' (0x7B) differ by the case bit in the same way and must not match each
  // other.
  EXPECT_EQ(ReplaceSubtext("[{", "{", Text("!"), std::nullopt, std::nullopt, false).view(), "[!");
  // Bytes of 0x80 and above are never folded, though in Latin-1 C0-DE and
  // E0-FE are letters that differ by the case bit; an ASCII letter after
  // a lead byte folds as any other.
  struct Case {
    const char* text;
    const char* search;
    const char* result;
  };
  // In "C1 61 E1 41", searching "C1 41" matches the first pair only through a/A. E1 never stands
  // for C1, so the second pair stays.
  const Case cases[] = {
      {"C1 41 E1 41", "E1 41", "C1 41 21"}, {"C1 41 E1 41", "C1 41", "21 E1 41"},
      {"DE 61 FE 61", "FE 61", "DE 61 21"}, {"C0 DE E0 FE", "E0 FE", "C0 DE 21"},
      {"C1 61 E1 41", "C1 41", "21 E1 41"}, {"C1 41 C1 61", "C1 61", "21 21"},
      {"80 41 A0 41", "A0 61", "80 41 21"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.search);
    EXPECT_EQ(ReplaceSubtext(Text(Hex(c.text)), Text(Hex(c.search)), Text("!"), std::nullopt,
                             std::nullopt, false)
                  .view(),
              Hex(c.result));
  }
}

// Random texts over the bytes that matter, every argument combination,
// compared with the plain reference loop.
TEST(ReplaceSubtext, AgreesWithTheReferenceOnRandomInputs) {
  // The alphabet holds TAB, the dash, both cases of a letter, lead bytes and high bytes, so random
  // texts often produce runs, second-byte TABs and dashes, and lone lead bytes.
  const char alphabet[] = {'\x09', '\x2D', '\x61', '\x41', '\x80',
                           '\x81', '\xB0', '\xFF', '\xC1', '\xE1'};
  const std::string searches[] = {"----",   "\t",  "-",    "a",       "A-",
                                  "\x81\t", "--a", "\xB0", "\xE1\x61"};
  const std::optional<std::string> replacements[] = {std::nullopt, "", "\t", "----", "xy"};
  // Start 40 falls inside some texts and past the end of others, since text lengths reach 48.
  const std::optional<int> starts[] = {std::nullopt, -1, 0, 1, 2, 5, 40};
  const std::optional<int> counts[] = {std::nullopt, -3, 0, 1, 2, 7};

  // The fixed seed makes every round repeatable, and the failing round is printed.
  std::mt19937 rng(20261211);
  std::uniform_int_distribution<int> pick(0, sizeof alphabet - 1);
  std::uniform_int_distribution<int> length(0, 48);
  for (int round = 0; round < 3000; ++round) {
    // Lengths start at 0, so empty texts are covered as well.
    std::string text(length(rng), '\0');
    for (auto& c : text) {
      c = alphabet[pick(rng)];
    }
    const auto& search = searches[rng() % std::size(searches)];
    const auto& replacement = replacements[rng() % std::size(replacements)];
    const auto start = starts[rng() % std::size(starts)];
    const auto count = counts[rng() % std::size(counts)];
    const bool caseSensitive = rng() % 2 == 0;
    std::optional<Text> with;
    if (replacement) {
      with = Text(*replacement);
    }
    const Text got = ReplaceSubtext(Text(text), Text(search), with, start, count, caseSensitive);
    const std::string want =
        ReferenceReplace(text, search, replacement, start, count, caseSensitive);
    // ASSERT stops at the first mismatch rather than reporting thousands more.
    ASSERT_EQ(got.view(), want) << "round " << round;
  }
}

TEST(ReferenceReplace, GivesTheWorkedResults) {
  // A shared wrong constant would fool the differential test alone.
  for (const auto& c : kWorked) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ReferenceReplace(Hex(c.text), Hex(c.search), Hex(c.replacement), std::nullopt,
                               std::nullopt, true),
              Hex(c.result));
  }
}

}  // namespace
}  // namespace dashtab
