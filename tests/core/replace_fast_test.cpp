// The vector scan against the plain reference loop, on every input shape
// that its blocks, look-ahead and carried state could get wrong.
#include "core/replace_fast.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "core/reference_replace.h"
#include "core/replace.h"

namespace dashtab {
namespace {

using testing::ReferenceReplace;

struct Pair {
  const char* search;
  const char* replacement;
};

// The two conversions, deletions, replacements of distinct bytes (a byte
// written in the wrong place shows) up to the longest that the wide kernel
// takes, and the longest replacement of all, which it leaves to AVX2.
const Pair kPairs[] = {
    {"----", "\t"},
    {"\t", "----"},
    {"----", ""},
    {"\t", ""},
    {"----", "wxyz"},
    {"\t", "xyz"},
    {"\t", "0123456789abcdef"},
};

// Every kernel that runs on this processor: the tests hold each one to the
// reference, not only the one that ReplaceAllFast picks.
std::vector<FastKernel> RunnableKernels() {
  std::vector<FastKernel> kernels;
  for (FastKernel kernel : kFastKernels) {
    if (FastKernelRuns(kernel)) {
      kernels.push_back(kernel);
    }
  }
  return kernels;
}

std::size_t FirstDifference(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) {
    ++i;
  }
  return i;
}

// Compares the result of the vector scan on `text`, placed `align` bytes
// into a heap block that ends where the text ends (so that AddressSanitizer
// sees any read past the end), with the reference.
::testing::AssertionResult SameAsReference(const std::string& text, std::size_t align = 0) {
  std::unique_ptr<char[]> block(new char[align + text.size()]);
  std::memcpy(block.get() + align, text.data(), text.size());
  const std::string_view view(block.get() + align, text.size());
  // The reference's results first, each worked out once for all kernels.
  std::vector<std::string> wants;
  for (const auto& pair : kPairs) {
    wants.push_back(
        ReferenceReplace(text, pair.search, pair.replacement, std::nullopt, std::nullopt, true));
    wants.push_back(testing::ReferenceReplaceUnits(text, pair.search, pair.replacement, 1));
  }
  // Each kernel through all the pairs in turn: the output buffer then holds
  // another pair's result, never this one's, where a kernel fails to write.
  for (FastKernel kernel : RunnableKernels()) {
    const std::string* want = wants.data();
    for (const auto& pair : kPairs) {
      for (const ByteRule rule : {ByteRule::kDoubleByte, ByteRule::kSingleByte}) {
        const std::string got = ReplaceAllFast(view, pair.search, pair.replacement, kernel, rule);
        if (got != *want) {
          const std::size_t at = FirstDifference(got, *want);
          return ::testing::AssertionFailure()
                 << FastKernelName(kernel) << " kernel"
                 << (rule == ByteRule::kSingleByte ? " with single bytes" : "") << ", search "
                 << ::testing::PrintToString(std::string(pair.search)) << " into "
                 << ::testing::PrintToString(std::string(pair.replacement)) << ", text of "
                 << text.size() << " bytes at alignment " << align << ": result of " << got.size()
                 << " bytes, reference " << want->size() << " bytes, first difference at byte "
                 << at;
        }
        const std::size_t bound = FastOutputBound(view, pair.search, pair.replacement, kernel);
        if (bound < got.size()) {
          return ::testing::AssertionFailure()
                 << FastKernelName(kernel) << " kernel: bound " << bound << " below " << got.size();
        }
        ++want;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

std::string Repeat(std::string_view part, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) {
    out += part;
  }
  return out;
}

const std::string kLead = "\xB0";

// A text, the search and replacement, and the result worked out by hand.
struct KnownAnswer {
  const char* name;
  std::string text;
  const char* search;
  const char* replacement;
  std::string result;
};

// Answers worked out by hand, around the block edges, so that a mistake the
// reference shares cannot hide.
TEST(ReplaceAllFast, KnownAnswers) {
  const std::string a100(100, 'a');
  const KnownAnswer cases[] = {
      {"dashes across the first chunk edge", std::string(62, 'a') + "----" + a100, "----", "\t",
       std::string(62, 'a') + "\t" + a100},
      {"130 dashes", Repeat("-", 130) + a100, "----", "\t", Repeat("\t", 32) + "--" + a100},
      {"a dash taken by a lead byte before five dashes",
       std::string(62, 'a') + kLead + "-----" + a100, "----", "\t",
       std::string(62, 'a') + kLead + "-\t" + a100},
      {"TAB after 63 lead bytes is a second byte", Repeat(kLead, 63) + "\t" + a100, "\t", "----",
       Repeat(kLead, 63) + "\t" + a100},
      {"TAB after 64 lead bytes begins a character", Repeat(kLead, 64) + "\t" + a100, "\t", "----",
       Repeat(kLead, 64) + "----" + a100},
      {"TAB after 129 lead bytes", std::string(5, 'a') + Repeat(kLead, 129) + "\t\t" + a100, "\t",
       "----", std::string(5, 'a') + Repeat(kLead, 129) + "\t----" + a100},
      {"final lone lead dropped by the TAB search", a100 + a100 + kLead, "\t", "----", a100 + a100},
      {"final lone lead kept by the dash search", a100 + a100 + kLead, "----", "\t",
       a100 + a100 + kLead},
      {"three final leads: a pair and a dropped one", a100 + Repeat(kLead, 3), "\t", "----",
       a100 + Repeat(kLead, 2)},
      {"a final lead as second byte stays", a100 + "\t" + Repeat(kLead, 2), "\t", "----",
       a100 + "----" + Repeat(kLead, 2)},
      // Chunks dense with matches take a shuffle for each 8 bytes.
      {"a table of one-byte cells", Repeat("1\t22\t", 60) + a100, "\t", "----",
       Repeat("1----22----", 60) + a100},
      {"and back", Repeat("1----22----", 60) + a100, "----", "\t", Repeat("1\t22\t", 60) + a100},
      {"TABs only", Repeat("\t", 300), "\t", "----", Repeat("----", 300)},
      {"negative numbers after the dashes", Repeat("7-----5.1", 50) + a100, "----", "\t",
       Repeat("7\t-5.1", 50) + a100},
      {"runs of 6 and 7 dashes", Repeat("x------y-------", 30) + a100, "----", "\t",
       Repeat("x\t--y\t---", 30) + a100},
      {"a run of 9 dashes across each chunk edge", std::string(60, 'a') + Repeat("---------z", 40),
       "----", "\t", std::string(60, 'a') + Repeat("\t\t-z", 40)},
      {"a TAB after a lead byte among dense TABs",
       Repeat("\t1", 40) + kLead + "\t" + Repeat("\t1", 40) + a100, "\t", "----",
       Repeat("----1", 40) + kLead + "\t" + Repeat("----1", 40) + a100},
      {"dashes after a lead byte among dense dashes",
       Repeat("----1", 30) + kLead + "-----" + Repeat("----1", 30) + a100, "----", "\t",
       Repeat("\t1", 30) + kLead + "-\t" + Repeat("\t1", 30) + a100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (FastKernel kernel : RunnableKernels()) {
      EXPECT_EQ(ReplaceAllFast(c.text, c.search, c.replacement, kernel), c.result)
          << FastKernelName(kernel);
    }
    EXPECT_EQ(ReplaceSubtext(Text(c.text), Text(c.search), Text(c.replacement)).view(), c.result);
  }
}

// With single bytes (UTF-8) a byte of 0x80 or above takes nothing with it:
// the third byte of a Chinese character leaves the TAB or the dash after
// it alone no more, and nothing at the end is dropped.
TEST(ReplaceAllFast, KnownAnswersWithSingleBytes) {
  const std::string a100(100, 'a');
  const std::string middle = "\xE4\xB8\xAD";            // 中
  const std::string name = "\xE5\x90\x8D\xE7\xA7\xB0";  // 名称
  const KnownAnswer cases[] = {
      {"TAB after a Chinese character", middle + "\t" + middle, "\t", "----",
       middle + "----" + middle},
      {"dashes after a Chinese character", name + "----" + middle, "----", "\t",
       name + "\t" + middle},
      {"after 63 bytes of 0x80 and above, across the chunk edge", Repeat(kLead, 63) + "\t" + a100,
       "\t", "----", Repeat(kLead, 63) + "----" + a100},
      {"a lead byte then five dashes", std::string(62, 'a') + kLead + "-----" + a100, "----", "\t",
       std::string(62, 'a') + kLead + "\t-" + a100},
      {"a final byte of 0x80 or above stays", a100 + a100 + kLead, "\t", "----",
       a100 + a100 + kLead},
      {"UTF-8 text in long lines", Repeat(name + "----" + middle + "\t", 40), "\t", "----",
       Repeat(name + "----" + middle + "----", 40)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (FastKernel kernel : RunnableKernels()) {
      EXPECT_EQ(ReplaceAllFast(c.text, c.search, c.replacement, kernel, ByteRule::kSingleByte),
                c.result)
          << FastKernelName(kernel);
    }
  }
}

// Random texts at every density of separators, from none through sparse
// and every other byte to nothing else, among letters, dashes and lead
// bytes, padded on each side and at every alignment: dense and sparse
// chunks next to each other, in either order, at every offset.
TEST(ReplaceAllFast, EveryDensityAgainstTheReference) {
  const unsigned perMille[] = {0, 15, 125, 250, 500, 1000};
  const std::string others[] = {"ab", std::string("ab-") + kLead};
  std::mt19937 rng(2048);
  for (const char* separator : {"\t", "----"}) {
    for (const unsigned density : perMille) {
      for (const auto& other : others) {
        std::string core;
        while (core.size() < 700) {
          core += rng() % 1000 < density ? separator : std::string(1, other[rng() % other.size()]);
        }
        for (std::size_t align = 0; align < 64; align += 7) {
          const std::size_t pad = rng() % 130;
          const std::string text = std::string(pad, 'x') + core + std::string(rng() % 130, 'y');
          ASSERT_TRUE(SameAsReference(text, align))
              << ::testing::PrintToString(std::string(separator)) << " at " << density
              << " per mille among " << ::testing::PrintToString(other) << ", padding " << pad;
        }
      }
    }
  }
}

// Each pattern at every offset over the first chunks: interesting bytes on
// and around the 16- and 64-byte edges, matches straddling them.
TEST(ReplaceAllFast, PatternsAtEveryOffset) {
  const std::string patterns[] = {
      "-",          "--",           "---",        "----",         "-----",
      "--------",   "---------",    "\t",         "\t\t",         kLead + "\t",
      kLead + "-",  kLead + "----", "\x81\x40",   "\xFF\xFF\t",   kLead + kLead + kLead + "----",
      "----\t----", "-\t-\t",       "\t" + kLead, "----" + kLead,
  };
  for (const auto& pattern : patterns) {
    for (std::size_t offset = 0; offset < 160; ++offset) {
      std::string text(260, 'a');
      text.replace(offset, pattern.size(), pattern);
      ASSERT_TRUE(SameAsReference(text))
          << "pattern " << ::testing::PrintToString(pattern) << " at " << offset;
    }
  }
}

// Each chunk takes its first two matches without a branch and loops over
// the rest: none, one, two and more matches in a chunk, at every spacing,
// the last of them reaching over the chunk's end or not.
TEST(ReplaceAllFast, MatchesPerChunk) {
  for (const std::string separator : {"----", "\t"}) {
    for (std::size_t gap = 0; gap <= 40; ++gap) {
      for (std::size_t count = 1; count <= 5; ++count) {
        for (std::size_t offset = 0; offset < 70; ++offset) {
          std::string text(400, 'a');
          for (std::size_t i = 0, at = offset; i < count; ++i, at += separator.size() + gap) {
            text.replace(at, separator.size(), separator);
          }
          ASSERT_TRUE(SameAsReference(text)) << ::testing::PrintToString(separator) << " " << count
                                             << " gap " << gap << " from " << offset;
        }
      }
    }
  }
}

// A run of lead bytes pairs up; only a run of odd length takes the byte
// after it. Runs of every length up to past one chunk, at every offset.
TEST(ReplaceAllFast, LeadRunsOfOddAndEvenLength) {
  const std::string followers[] = {"\t", "-", "----", "-----", "a"};
  for (std::size_t run = 1; run <= 70; ++run) {
    for (const auto& follower : followers) {
      for (std::size_t offset = 0; offset < 80; ++offset) {
        std::string text(240, 'a');
        text.replace(offset, run, Repeat(kLead, run));
        text.replace(offset + run, follower.size(), follower);
        ASSERT_TRUE(SameAsReference(text))
            << "run " << run << " then " << ::testing::PrintToString(follower) << " at " << offset;
      }
    }
  }
}

// A lead byte at the very end, as a character of its own or as the second
// byte of one, and runs of lead bytes reaching from the vector loop into
// the plain scan that finishes the text.
TEST(ReplaceAllFast, FinalLeadByteAndRunsIntoTheEnd) {
  for (std::size_t length = 0; length < 200; ++length) {
    for (std::size_t leads : {1, 2, 3, 4, 63, 64, 65, 130}) {
      for (const char* after : {"", "\t", "\t\t", "-\t", "----"}) {
        std::string text(length, length % 3 == 0 ? '-' : 'a');
        text += Repeat(kLead, leads) + after;
        ASSERT_TRUE(SameAsReference(text))
            << length << " bytes, " << leads << " leads, " << ::testing::PrintToString(after);
      }
    }
  }
}

// Runs of TABs that make a 32-byte half's result longer than one 64-byte
// register (more than 10 TABs into "----"), or just not, at every offset:
// the wide kernel writes such a half a quarter at a time.
TEST(ReplaceAllFast, RunsOfTabsAroundTheLongestHalf) {
  // Letters that change from byte to byte, so that a byte out of place, or
  // a stale one left in the output, shows.
  std::string letters(300, 'a');
  for (std::size_t i = 0; i < letters.size(); ++i) {
    letters[i] = static_cast<char>('a' + i % 26);
  }
  for (std::size_t run : {9, 10, 11, 12, 16, 32, 64}) {
    for (std::size_t offset = 0; offset < 100; ++offset) {
      std::string text = letters;
      text.replace(offset, run, std::string(run, '\t'));
      ASSERT_TRUE(SameAsReference(text)) << run << " TABs at " << offset;
      // Every other byte a TAB, then with the first of them a lead byte,
      // which takes the byte after it.
      text.replace(offset, run, Repeat("\ta", run / 2));
      ASSERT_TRUE(SameAsReference(text)) << run / 2 << " TABs apart at " << offset;
      text.replace(offset, 1, kLead);
      ASSERT_TRUE(SameAsReference(text)) << run / 2 << " TABs after a lead at " << offset;
    }
  }
}

// A match in the vector loop's last chunk that reaches into the bytes the
// plain scan finishes, and matches just before the end, for every length
// around the loop's limits.
TEST(ReplaceAllFast, MatchesAtTheEnd) {
  for (std::size_t length = 124; length <= 330; ++length) {
    for (std::size_t back = 4; back <= 70; ++back) {
      std::string text(length, 'a');
      text.replace(length - back, 4, "----");
      if (back > 4) {
        text[length - back + 4] = '\t';
      }
      ASSERT_TRUE(SameAsReference(text)) << length << " bytes, match " << back << " from the end";
    }
  }
}

// ReplaceAllFast takes the widest kernel that runs here, not merely one
// that runs; the tests above ran every kernel listed in the property
// "kernels": the plain one everywhere, and where the vector kernels are
// built (x86-64, which always has SSE2) both forms of SSE2 too, whatever
// the processor has.
TEST(FastKernel, TheWidestKernelThatRunsIsChosen) {
  FastKernel widest = FastKernel::Plain;
  for (FastKernel kernel : kFastKernels) {
    if (FastKernelRuns(kernel)) {
      widest = kernel;
    }
  }
  EXPECT_EQ(FastKernelName(BestFastKernel()), std::string_view(FastKernelName(widest)));
  EXPECT_TRUE(FastKernelRuns(FastKernel::Plain));
#if defined(__x86_64__) && defined(__SSE2__)
  EXPECT_TRUE(FastKernelRuns(FastKernel::Sse2WithoutShuffle));
  EXPECT_TRUE(FastKernelRuns(FastKernel::Sse2));
  EXPECT_NE(BestFastKernel(), FastKernel::Plain);
#endif
  std::string names;
  for (FastKernel kernel : RunnableKernels()) {
    names += names.empty() ? "" : " ";
    names += FastKernelName(kernel);
  }
  RecordProperty("kernels", names);
  std::printf("fast-path kernels tested here: %s\n", names.c_str());
}

std::string RandomBytes(std::mt19937& rng, std::string_view alphabet, std::size_t length) {
  std::string text(length, '\0');
  for (auto& c : text) {
    c = alphabet[rng() % alphabet.size()];
  }
  return text;
}

const std::string kDense =
    "-\t\xB0\x81"
    "a-";

// A random core with 0 to 515 bytes on each side, of plain bytes or of
// whole double-byte characters, at several alignments.
TEST(ReplaceAllFast, PaddedOnEachSideAndAligned) {
  std::mt19937 rng(515);
  for (std::size_t pad = 0; pad <= 515; ++pad) {
    const std::size_t other = (pad * 7 + 3) % 516;
    const std::string core = RandomBytes(rng, kDense, 1 + rng() % 40);
    const std::string fill = pad % 2 == 0 ? "x" : "\xB0\xA1";
    for (const auto& [left, right] : {std::pair{pad, other}, std::pair{other, pad}}) {
      const std::string text = Repeat(fill, left) + core + Repeat(fill, right);
      const std::size_t align = rng() % 64;
      ASSERT_TRUE(SameAsReference(text, align)) << "padding " << left << " and " << right;
    }
  }
  const std::string text = RandomBytes(rng, kDense, 1000);
  for (std::size_t align = 0; align < 64; ++align) {
    ASSERT_TRUE(SameAsReference(text, align));
  }
}

// Long random texts over the alphabets of the benchmark's inputs and worse.
TEST(ReplaceAllFast, LongRandomTexts) {
  const std::string alphabets[] = {
      "abc \r\n\t",                                       // plain text with TABs
      "ab-----\t",                                        // dashes packed close
      "\xB0\xA1\xC4\xE3\x81\x40\x7E\t-",                  // double-byte text
      "\x80\x81\xFE\xFF",                                 // every byte a lead
      std::string("-\t\xB0\x09\x2D\x41\x80\xFF\x01", 9),  // everything at once
  };
  std::mt19937 rng(64);
  for (const auto& alphabet : alphabets) {
    for (std::size_t length : {4095, 65536, 100003}) {
      const std::string text = RandomBytes(rng, alphabet, length);
      ASSERT_TRUE(SameAsReference(text, rng() % 16)) << ::testing::PrintToString(alphabet);
    }
  }
}

// One result string for a run of texts, as the command line's pieces use
// it: storage left from a longer or denser result, or too small, must give
// the same bytes. The texts are long enough to be converted in segments,
// with more TABs than the first guess of the result's size allows, or
// with no place to cut.
TEST(ReplaceAllFast, IntoReusedResult) {
  std::mt19937 rng(7);
  const std::string texts[] = {
      RandomBytes(rng, "ab\t", 200000),
      RandomBytes(rng, "abcdefgh \t-", 70000),
      "",
      RandomBytes(rng, "\xB0\xA1\t-", 100000),
      Repeat(kLead, 80000) + "\t\t",
      RandomBytes(rng, std::string("\t\t\t\t\t\t-\xB0", 8), 300),
      Repeat("\t", 50000) + Repeat("x", 40000) + Repeat("\t", 50000),
  };
  for (FastKernel kernel : RunnableKernels()) {
    std::string result;
    for (const auto& pair : kPairs) {
      for (std::size_t i = 0; i < std::size(texts); ++i) {
        ReplaceAllFast(texts[i], pair.search, pair.replacement, result, kernel);
        ASSERT_EQ(result, ReferenceReplace(texts[i], pair.search, pair.replacement, std::nullopt,
                                           std::nullopt, true))
            << FastKernelName(kernel) << " kernel, "
            << ::testing::PrintToString(std::string(pair.search)) << " into "
            << ::testing::PrintToString(std::string(pair.replacement)) << ", text " << i;
      }
    }
  }
}

// ReplaceSubtext takes the vector scan only for the whole text, every
// occurrence, case-sensitive; the other combinations give the plain loop's
// results on texts long enough for the vector loop.
TEST(ReplaceAllFast, ReplaceSubtextAgreesOnLongTexts) {
  std::mt19937 rng(99);
  const std::optional<int> starts[] = {std::nullopt, 1, 70};
  const std::optional<int> counts[] = {std::nullopt, -1, 3};
  for (int round = 0; round < 200; ++round) {
    const std::string text = RandomBytes(rng, kDense, 100 + rng() % 400);
    const auto& pair = kPairs[rng() % std::size(kPairs)];
    const auto start = starts[rng() % std::size(starts)];
    const auto count = counts[rng() % std::size(counts)];
    const bool caseSensitive = rng() % 2 == 0;
    const Text got = ReplaceSubtext(Text(text), Text(pair.search), Text(pair.replacement), start,
                                    count, caseSensitive);
    ASSERT_EQ(got.view(),
              ReferenceReplace(text, pair.search, pair.replacement, start, count, caseSensitive))
        << "round " << round;
  }
}

TEST(FastOutputBound, IsExactForTabsBetweenCharacters) {
  const std::string text = "a\tb\t\xB0\xA1\t" + std::string(100, 'x');
  for (FastKernel kernel : RunnableKernels()) {
    SCOPED_TRACE(FastKernelName(kernel));
    EXPECT_EQ(FastOutputBound(text, "\t", "----", kernel),
              ReplaceAllFast(text, "\t", "----", kernel).size());
    EXPECT_EQ(FastOutputBound(text, "----", "\t", kernel), text.size());
  }
}

// The run of bytes that every encoding reads alike ends at the first zero
// byte or byte of 0x80 or above: each at every place around the 16-byte
// blocks, with another stop after it, and none at all; in a heap block that
// ends where the text ends, for AddressSanitizer.
TEST(LeadingAscii, EndsAtTheFirstZeroOrHighByte) {
  const auto leadingAscii = [](const std::string& text, FastKernel kernel) {
    std::unique_ptr<char[]> block(new char[text.size()]);
    std::memcpy(block.get(), text.data(), text.size());
    return LeadingAscii(std::string_view(block.get(), text.size()), kernel);
  };
  // The bytes on either side of the stops: 0x01 and 0x7F.
  std::string plain(70, '\x01');
  for (std::size_t i = 0; i < plain.size(); i += 2) {
    plain[i] = '\x7F';
  }
  for (FastKernel kernel : RunnableKernels()) {
    SCOPED_TRACE(FastKernelName(kernel));
    for (std::size_t length : {0, 1, 15, 16, 17, 31, 32, 33, 70}) {
      EXPECT_EQ(leadingAscii(plain.substr(0, length), kernel), length);
    }
    for (const char stop : {'\0', '\x80', '\xB0', '\xFF'}) {
      for (std::size_t at = 0; at < 50; ++at) {
        std::string text = plain;
        text[at] = stop;
        text[at + 1 + at % 17] = at % 2 == 0 ? '\0' : '\x80';
        EXPECT_EQ(leadingAscii(text, kernel), at) << "stop " << int{stop} << " at " << at;
      }
    }
  }
}

}  // namespace
}  // namespace dashtab
