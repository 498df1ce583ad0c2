// The encodings of the command line: what auto decides on the bytes it
// looks at, and the conversion of UTF-16 text.
#include "core/encoding.h"

#include <gtest/gtest.h>

#include <cstdint>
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

// Each of the five encodings parses back from its own name. Spelling is exact, so "UTF-8", "utf16"
// and the empty name give no encoding.
TEST(Encoding, NamesGoBothWays) {
  for (const Encoding encoding : {Encoding::kAuto, Encoding::kDbcs, Encoding::kUtf8,
                                  Encoding::kUtf16Le, Encoding::kUtf16Be}) {
    EXPECT_EQ(EncodingFromName(EncodingName(encoding)), encoding);
  }
  EXPECT_FALSE(EncodingFromName("UTF-8"));
  EXPECT_FALSE(EncodingFromName("utf16"));
  EXPECT_FALSE(EncodingFromName(""));
}

// A byte-order mark decides only when atStart is true. Otherwise the stretch gives UTF-8 only when
// its bytes read as well-formed UTF-8, and dbcs when they do not. toTheEnd says whether the text
// ends with the stretch. "61 E4 B8" cut by the stretch's limit may still be UTF-8, but the same
// bytes at the end of the text are a broken character, so dbcs.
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
  // For example Le("a\t") is 61 00 09 00, and Be("a\t") is 00 61 00 09.
  return testing::UnitsOf(ascii, Encoding::kUtf16Le);
}
std::string Be(std::string_view ascii) {
  return testing::UnitsOf(ascii, Encoding::kUtf16Be);
}

// The result starts out non-empty, so a case matches only if ReplaceUtf16 leaves nothing of the
// earlier contents. Without a kernel, the overload that takes none runs, which is the program's
// own choice.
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

// The length is that of the character at the start, or 0 when the bytes are not one. cut is set
// when the bytes end before the length that the lead byte asks for, and then the length is that
// full length, for example "F0 9F" gives 4. A wrong byte that is present ("E4 61") gives 0 and no
// cut.
TEST(ReadUtf8Character, KnownAnswers) {
  const struct {
    const char* what;
    const char* bytes;
    std::size_t length;
    bool cut;
  } cases[] = {
      {"ASCII", "61 62", 1, false},
      {"a zero byte", "00", 1, false},
      {"two bytes, the first", "C2 80", 2, false},
      {"two bytes, the last", "DF BF 61", 2, false},
      {"three bytes", "E4 B8 AD", 3, false},
      {"four bytes, the last code point", "F4 8F BF BF", 4, false},
      {"a lone continuation byte", "80", 0, false},
      {"overlong two bytes", "C0 80", 0, false},
      {"overlong two bytes, C1", "C1 BF", 0, false},
      {"overlong three bytes", "E0 9F BF", 0, false},
      {"overlong four bytes", "F0 8F BF BF", 0, false},
      {"a surrogate", "ED A0 80", 0, false},
      {"above U+10FFFF", "F4 90 80 80", 0, false},
      {"a lead byte that leads nothing", "F5 80 80 80", 0, false},
      {"FF", "FF", 0, false},
      {"a continuation byte missing", "E4 B8 61", 0, false},
      {"a wrong byte after a cut may end", "E4 61", 0, false},
      {"cut after its lead", "E4", 3, true},
      {"cut after two of four", "F0 9F", 4, true},
      {"cut after three of four", "F0 9F 98", 4, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Utf8Character read = ReadUtf8Character(Hex(c.bytes));
    EXPECT_EQ(read.length, c.length);
    EXPECT_EQ(read.cut, c.cut);
  }
}

// The plain reference: a code point's bytes, as UTF-8 writes it.
std::string EncodeUtf8(char32_t code) {
  // The byte count follows the code point's range. The lead byte holds the top bits after its
  // length marker, and each following byte holds six bits under 0x80. For example U+4E2D: 0xE0 |
  // 0x4 = E4, 0x80 | (0x138 & 0x3F) = B8, 0x80 | 0x2D = AD.
  std::string bytes;
  if (code < 0x80) {
    bytes += static_cast<char>(code);
  } else if (code < 0x800) {
    bytes += static_cast<char>(0xC0 | code >> 6);
    bytes += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    bytes += static_cast<char>(0xE0 | code >> 12);
    bytes += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    bytes += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    bytes += static_cast<char>(0xF0 | code >> 18);
    bytes += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    bytes += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    bytes += static_cast<char>(0x80 | (code & 0x3F));
  }
  return bytes;
}

// Every code point reads back as one character of its own length, every
// surrogate as none; and every shorter stretch of a character is cut.
TEST(ReadUtf8Character, EveryCodePointAgainstTheEncoder) {
  // All 0x110000 code points, surrogates included: the encoder writes D800 to DFFF as three bytes,
  // and the reader must refuse them. Shorter prefixes are checked only for the other code points.
  for (char32_t code = 0; code <= 0x10FFFF; ++code) {
    const std::string bytes = EncodeUtf8(code);
    const Utf8Character read = ReadUtf8Character(bytes);
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    ASSERT_EQ(read.length, surrogate ? 0 : bytes.size())
        << std::hex << static_cast<std::uint32_t>(code);
    ASSERT_FALSE(read.cut) << std::hex << static_cast<std::uint32_t>(code);
    // With cutMayEnd false, the whole-text check has to agree with the reader on every single
    // character.
    ASSERT_EQ(IsWellFormedUtf8(bytes, false), !surrogate)
        << std::hex << static_cast<std::uint32_t>(code);
    for (std::size_t kept = 1; kept < bytes.size() && !surrogate; ++kept) {
      const Utf8Character part = ReadUtf8Character(std::string_view(bytes).substr(0, kept));
      ASSERT_TRUE(part.cut) << std::hex << static_cast<std::uint32_t>(code) << " " << kept;
      ASSERT_EQ(part.length, bytes.size())
          << std::hex << static_cast<std::uint32_t>(code) << " " << kept;
    }
  }
}

// Of all two-byte stretches, exactly those that the encoder writes are
// characters: 0x780 code points, U+0080 to U+07FF.
TEST(ReadUtf8Character, TwoByteCharactersAreExactlyTheEncodersOnes) {
  int found = 0;
  // First bytes below 0x80 are skipped, since they are one-byte characters. The expected 0x780 is
  // 0x800 - 0x80.
  for (int first = 0x80; first <= 0xFF; ++first) {
    for (int second = 0; second <= 0xFF; ++second) {
      const char pair[] = {static_cast<char>(first), static_cast<char>(second)};
      if (ReadUtf8Character(std::string_view(pair, 2)).length == 2) {
        ++found;
      }
    }
  }
  EXPECT_EQ(found, 0x780);
}

// cutMayEnd lets a character cut at the very end count ("61 E4 B8"). It does not allow a wrong
// byte inside a character ("61 E4 61"), a lone continuation byte after a whole character, or an
// overlong form such as "C0 80".
TEST(IsWellFormedUtf8, KnownAnswers) {
  const struct {
    const char* bytes;
    bool cutMayEnd;
    bool wellFormed;
  } cases[] = {
      {"", false, true},        {"61 E4 B8 AD 62", false, true}, {"61 E4 B8", false, false},
      {"61 E4 B8", true, true}, {"61 E4 61", true, false},       {"E4 B8 AD 80", true, false},
      {"C0 80", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(IsWellFormedUtf8(Hex(c.bytes), c.cutMayEnd), c.wellFormed);
  }
}

// The UTF-16 scan with each kernel that runs here, the plain one and SSE2
// without its byte shuffle included, and as the program chooses it.
std::vector<std::optional<FastKernel>> Utf16Kernels() {
  // Starts with nullopt, the program's own choice, then adds each listed kernel that
  // FastKernelRuns reports this processor can run.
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
  // The marks pass through unchanged: as units they are neither a TAB nor a dash. In "back",
  // "name-----" gives a TAB and one dash, because a match takes exactly four dash units.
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
  // Every case runs through each kernel, so the kernels must agree with one another and with the
  // expected bytes.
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
  // 0x2D00 and 0x0900 hold a dash or TAB byte in the wrong half of the unit. The bytes are written
  // low byte first, and the same text is then also read as big-endian, where 00 2D becomes a dash
  // unit, so one text tests both byte orders.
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
    // One round in three gets an odd final byte, which must stay unchanged.
    if (rng() % 3 == 0) {
      text += static_cast<char>(rng());
    }
    const std::size_t align = rng() % 16;
    // The text starts align bytes into the block, so the kernels see every start position modulo
    // 16.
    std::unique_ptr<char[]> block(new char[align + text.size() + 1]);
    std::memcpy(block.get() + align, text.data(), text.size());
    const std::string_view view(block.get() + align, text.size());
    for (const bool bigEndian : {false, true}) {
      const Encoding encoding = bigEndian ? Encoding::kUtf16Be : Encoding::kUtf16Le;
      for (const Direction direction : {Direction::DashesToTab, Direction::TabToDashes}) {
        const bool toTab = direction == Direction::DashesToTab;
        // The reference replaces two-byte units: four dash units with one TAB unit, or one TAB
        // unit with four dash units.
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
  // The density is the chance, in thousandths, that each slot gets the separator instead of
  // another unit; 1000 fills the core with separators only.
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
        // Padding of 0 to 139 units on each side moves the 600-unit core against the kernels'
        // chunk edges.
        const std::u16string units =
            std::u16string(rng() % 140, u'x') + core + std::u16string(rng() % 140, u'y');
        for (const bool bigEndian : {false, true}) {
          std::string text;
          for (const char16_t unit : units) {
            const char high = static_cast<char>(unit >> 8);
            const char low = static_cast<char>(unit & 0xFF);
            // Big-endian puts the high byte first; little-endian puts the low byte first.
            text += bigEndian ? high : low;
            text += bigEndian ? low : high;
          }
          // This block is exactly as long as the text, so any read past its end leaves the
          // allocation.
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
