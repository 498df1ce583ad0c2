// The encodings of the command line: what auto decides on the bytes it
// looks at, and the conversion of UTF-16 text.
#include "core/encoding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/reference_replace.h"
#include "core/replace_utf16.h"

namespace dashtab {
namespace {

using testing::Hex;

TEST(Encoding, NamesGoBothWays) {
  for (const Encoding encoding : {Encoding::kAuto, Encoding::kDbcs, Encoding::kUtf8,
                                  Encoding::kUtf16Le, Encoding::kUtf16Be}) {
    EXPECT_EQ(EncodingFromName(EncodingName(encoding)), encoding);
  }
  EXPECT_FALSE(EncodingFromName("UTF-8"));
  EXPECT_FALSE(EncodingFromName("utf16"));
  EXPECT_FALSE(EncodingFromName(""));
}

TEST(DecideEncoding, KnownAnswers) {
  const struct {
    const char* what;
    const char* stretch;
    bool atStart;
    bool toTheEnd;
    Encoding decided;
  } cases[] = {
      {"UTF-8 mark", "EF BB BF 61", true, true, Encoding::kUtf8},
      {"UTF-16LE mark", "FF FE 61 00", true, true, Encoding::kUtf16Le},
      {"UTF-16BE mark", "FE FF 00 61", true, true, Encoding::kUtf16Be},
      {"a mark counts only at the start", "FF FE 61 00", false, true, Encoding::kDbcs},
      {"a UTF-16BE mark elsewhere", "FE FF 00 61", false, false, Encoding::kDbcs},
      {"中文 in UTF-8", "E4 B8 AD E6 96 87 09", false, true, Encoding::kUtf8},
      {"名称 in GBK", "C3 FB B3 C6 2D 2D", false, true, Encoding::kDbcs},
      {"中 in GBK", "D6 D0 09", true, true, Encoding::kDbcs},
      {"a trail byte first", "B0 A1", false, true, Encoding::kDbcs},
      {"overlong", "C0 AF", false, true, Encoding::kDbcs},
      {"a surrogate", "ED A0 80", false, true, Encoding::kDbcs},
      {"above 10FFFF", "F4 90 80 80", false, true, Encoding::kDbcs},
      {"4 bytes", "F0 9F 98 80 61", false, true, Encoding::kUtf8},
      {"cut by the stretch's limit", "61 E4 B8", false, false, Encoding::kUtf8},
      {"cut by the end of the text", "61 E4 B8", false, true, Encoding::kDbcs},
      {"a wrong byte after a cut", "E4 41", false, false, Encoding::kDbcs},
      {"a zero byte is a character of UTF-8", "E4 B8 AD 00", false, true, Encoding::kUtf8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DecideEncoding(Hex(c.stretch), c.atStart, c.toTheEnd), c.decided);
  }
}

// UTF-16LE bytes of a text of ASCII letters and TABs: units are
// '\t' 09 00, '-' 2D 00 and so on.
std::string Le(std::string_view ascii) {
  return testing::UnitsOf(ascii, Encoding::kUtf16Le);
}
std::string Be(std::string_view ascii) {
  return testing::UnitsOf(ascii, Encoding::kUtf16Be);
}

std::string Utf16(std::string_view text, Direction direction, bool bigEndian,
                  std::optional<FastKernel> kernel = std::nullopt) {
  std::string result = "left over";
  if (kernel) {
    ReplaceUtf16(text, direction, bigEndian, result, *kernel);
  } else {
    ReplaceUtf16(text, direction, bigEndian, result);
  }
  return result;
}

// The UTF-16 scan with each kernel that runs here, the plain one and SSE2
// without its byte shuffle included, and as the program chooses it.
std::vector<std::optional<FastKernel>> Utf16Kernels() {
  std::vector<std::optional<FastKernel>> kernels = {std::nullopt};
  for (FastKernel kernel : kFastKernels) {
    if (FastKernelRuns(kernel)) {
      kernels.emplace_back(kernel);
    }
  }
  return kernels;
}

std::string KernelName(std::optional<FastKernel> kernel) {
  return kernel ? FastKernelName(*kernel) : "chosen";
}

TEST(ReplaceUtf16, KnownAnswers) {
  const std::string le = "\xFF\xFE";
  const std::string be = "\xFE\xFF";
  // U+1F600 as a surrogate pair, each byte order.
  const std::string pairLe = Hex("3D D8 00 DE");
  const std::string pairBe = Hex("D8 3D DE 00");
  const struct {
    const char* what;
    std::string text;
    Direction direction;
    bool bigEndian;
    std::string result;
  } cases[] = {
      {"a spreadsheet's export", le + Le("id\tname\r\n1\tx\r\n"), Direction::TabToDashes, false,
       le + Le("id----name\r\n1----x\r\n")},
      {"back", le + Le("id----name-----\r\n"), Direction::DashesToTab, false,
       le + Le("id\tname\t-\r\n")},
      {"big-endian", be + Be("a\t\tb"), Direction::TabToDashes, true, be + Be("a--------b")},
      {"big-endian dashes", be + Be("--------a---"), Direction::DashesToTab, true,
       be + Be("\t\ta---")},
      {"a unit 0x2D00 is no dash", Hex("00 2D 00 2D 00 2D 00 2D"), Direction::DashesToTab, false,
       Hex("00 2D 00 2D 00 2D 00 2D")},
      {"bytes 09 00 across units are no TAB", Hex("61 09 00 62"), Direction::TabToDashes, false,
       Hex("61 09 00 62")},
      {"surrogate pairs around TABs", pairLe + Le("\t") + pairLe + Le("\t"), Direction::TabToDashes,
       false, pairLe + Le("----") + pairLe + Le("----")},
      {"surrogate pairs around dashes, big-endian", pairBe + Be("----") + pairBe,
       Direction::DashesToTab, true, pairBe + Be("\t") + pairBe},
      {"an odd final byte stays", Le("a\t") + "\x09", Direction::TabToDashes, false,
       Le("a----") + "\x09"},
      {"an odd final byte after dashes", Le("----") + "-", Direction::DashesToTab, false,
       Le("\t") + "-"},
      {"one byte", "\x09", Direction::TabToDashes, false, "\x09"},
      {"empty", "", Direction::DashesToTab, true, ""},
  };
  for (const auto kernel : Utf16Kernels()) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.what);
      EXPECT_EQ(Utf16(c.text, c.direction, c.bigEndian, kernel), c.result) << KernelName(kernel);
    }
  }
}

// Each kernel against the plain loop over units, on random texts at every
// alignment, in a heap block that ends where the text ends (so that
// AddressSanitizer sees any read past the end).
TEST(ReplaceUtf16, AgainstThePlainLoop) {
  const char16_t units[] = {u'\t', u'-', u'-', u'-', u'a', 0x2D00, 0x0900, 0xD83D, 0xDE00, 0x4E2D};
  std::mt19937 rng(17);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const std::size_t count = rng() % (round % 10 == 0 ? 400 : 40);
    for (std::size_t i = 0; i < count; ++i) {
      const char16_t unit = units[rng() % std::size(units)];
      text += static_cast<char>(unit & 0xFF);
      text += static_cast<char>(unit >> 8);
    }
    if (rng() % 3 == 0) {
      text += static_cast<char>(rng());
    }
    const std::size_t align = rng() % 16;
    std::unique_ptr<char[]> block(new char[align + text.size() + 1]);
    std::memcpy(block.get() + align, text.data(), text.size());
    const std::string_view view(block.get() + align, text.size());
    for (const bool bigEndian : {false, true}) {
      const Encoding encoding = bigEndian ? Encoding::kUtf16Be : Encoding::kUtf16Le;
      for (const Direction direction : {Direction::DashesToTab, Direction::TabToDashes}) {
        const bool toTab = direction == Direction::DashesToTab;
        const std::string want =
            testing::ReferenceReplaceUnits(text, testing::UnitsOf(toTab ? "----" : "\t", encoding),
                                           testing::UnitsOf(toTab ? "\t" : "----", encoding), 2);
        for (const auto kernel : Utf16Kernels()) {
          ASSERT_EQ(Utf16(view, direction, bigEndian, kernel), want)
              << KernelName(kernel) << ", round " << round << (bigEndian ? " big-endian" : "")
              << (toTab ? " to tabs" : "");
        }
      }
    }
  }
}

// Chunks of 64 units dense with matches take a shuffle for each 4 units:
// random texts at every density of separators, from none through sparse
// and every other unit to nothing else, among letters, dashes and units
// whose bytes look like a TAB or a dash, padded on each side and at every
// alignment; dense and sparse chunks next to each other, and runs of dash
// units reaching over the chunks' edges.
TEST(ReplaceUtf16, EveryDensityAgainstThePlainLoop) {
  const unsigned perMille[] = {0, 15, 125, 250, 500, 1000};
  const char16_t others[] = {u'a', u'-', 0x2D00, 0x0900, 0x4E2D};
  std::mt19937 rng(4096);
  for (const bool toTab : {true, false}) {
    const std::u16string separator = toTab ? u"----" : u"\t";
    for (const unsigned density : perMille) {
      std::u16string core;
      while (core.size() < 600) {
        core += rng() % 1000 < density ? separator : std::u16string(1, others[rng() % 5]);
      }
      for (std::size_t align = 0; align < 16; ++align) {
        const std::u16string units =
            std::u16string(rng() % 140, u'x') + core + std::u16string(rng() % 140, u'y');
        for (const bool bigEndian : {false, true}) {
          std::string text;
          for (const char16_t unit : units) {
            const char high = static_cast<char>(unit >> 8);
            const char low = static_cast<char>(unit & 0xFF);
            text += bigEndian ? high : low;
            text += bigEndian ? low : high;
          }
          std::unique_ptr<char[]> block(new char[align + text.size()]);
          std::memcpy(block.get() + align, text.data(), text.size());
          const std::string_view view(block.get() + align, text.size());
          const Encoding encoding = bigEndian ? Encoding::kUtf16Be : Encoding::kUtf16Le;
          const std::string want = testing::ReferenceReplaceUnits(
              text, testing::UnitsOf(toTab ? "----" : "\t", encoding),
              testing::UnitsOf(toTab ? "\t" : "----", encoding), 2);
          for (const auto kernel : Utf16Kernels()) {
            ASSERT_EQ(Utf16(view, toTab ? Direction::DashesToTab : Direction::TabToDashes,
                            bigEndian, kernel),
                      want)
                << KernelName(kernel) << ", " << density << " per mille"
                << (bigEndian ? " big-endian" : "") << (toTab ? " to tabs" : "") << " at alignment "
                << align;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace dashtab
