#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include <optional>
#include <vector>

#include "core/conversion.h"
#include "core/reference_replace.h"

namespace dashtab {
namespace {

using testing::Hex;

constexpr Direction kDirections[] = {Direction::DashesToTab, Direction::TabToDashes};

std::string DirectionName(Direction direction) {
  return direction == Direction::DashesToTab ? "to tabs" : "to dashes";
}

struct Pieces {
  std::string bytes;
  Encoding encoding;
  std::optional<std::uint64_t> zeroAt;
};

// Feeds the input as a reader of a file would, in pieces of the given
// lengths one after another (the last length repeats), until its end or
// the zero byte that ends its text.
Pieces ConvertInPieces(std::string_view bytes, Direction direction,
                       const std::vector<std::size_t>& lengths,
                       Encoding encoding = Encoding::kDbcs) {
  ChunkedConversion conversion(direction, encoding);
  std::string out;
  // Holds a piece from before, as a reused buffer does.
  std::string converted = "left over";
  std::size_t next = 0;
  while (!bytes.empty() && !conversion.ZeroAt()) {
    const std::size_t length =
        std::min(lengths[std::min(next++, lengths.size() - 1)], bytes.size());
    conversion.Add(bytes.substr(0, length), converted);
    out.append(converted);
    bytes.remove_prefix(length);
  }
  conversion.Finish(converted);
  out.append(converted);
  return {out, conversion.encoding(), conversion.ZeroAt()};
}

std::string Whole(const std::string& bytes, Direction direction) {
  return std::string(ConvertBytes(ByteSet(bytes), direction).view());
}

TEST(ChunkedConversion, RandomPiecesGiveTheWholeConversion) {
  const char alphabet[] = {'\x09', '\x2D', '\x61', '\x80', '\x81', '\xB0', '\xFF', '\x00'};
  std::mt19937 rng(11);
  for (int round = 0; round < 4000; ++round) {
    std::string text(rng() % 300, 'a');
    // Mostly without zero bytes, so that the pieces reach the end.
    const std::size_t letters = round % 4 == 0 ? std::size(alphabet) : std::size(alphabet) - 1;
    for (auto& c : text) {
      c = alphabet[rng() % letters];
    }
    std::vector<std::size_t> lengths;
    for (int i = 0; i < 40; ++i) {
      lengths.push_back(1 + rng() % (round % 2 == 0 ? 4 : 64));
    }
    for (Direction direction : kDirections) {
      SCOPED_TRACE("round " + std::to_string(round) + ", " + DirectionName(direction));
      ASSERT_EQ(ConvertInPieces(text, direction, lengths).bytes, Whole(text, direction));
    }
  }
}

// Each text is cut after every byte and at each single position, the
// places where a careless cut would change the result.
TEST(ChunkedConversion, CutsWhereASplitWouldBeWrong) {
  const struct {
    const char* what;
    const char* text;
    Direction direction;
  } cases[] = {
      {"dashes across the edge", "61 2D 2D 2D 2D 61 2D 2D 2D 2D", Direction::DashesToTab},
      {"a lead byte at the edge before dashes", "61 81 2D 2D 2D 2D 2D 61", Direction::DashesToTab},
      {"a TAB that is a trail byte", "61 81 09 09 B0 09 61", Direction::TabToDashes},
      {"a lone lead byte at the end", "09 61 81", Direction::TabToDashes},
      {"all lead bytes", "81 81 81 81 81 81 81 81 81 09 81 09", Direction::TabToDashes},
      {"all lead bytes with dashes", "81 81 81 2D 2D 2D 2D 81 2D 2D 2D 2D 2D",
       Direction::DashesToTab},
      {"all dashes", "2D 2D 2D 2D 2D 2D 2D 2D 2D 2D 2D", Direction::DashesToTab},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = Hex(c.text);
    const std::string whole = Whole(text, c.direction);
    EXPECT_EQ(ConvertInPieces(text, c.direction, {1}).bytes, whole);
    for (std::size_t first = 1; first < text.size(); ++first) {
      EXPECT_EQ(ConvertInPieces(text, c.direction, {first, text.size()}).bytes, whole) << first;
    }
  }
}

// Every mode against its plain reference, the input cut into two pieces at
// every position and into pieces of one byte: the lazy decision of auto,
// the zero byte that ends a dbcs text, UTF-16 units and matches across
// every cut. The inputs mix what each rule reads differently: UTF-8 and GBK
// characters, byte-order marks, zero bytes, surrogate pairs, odd lengths,
// and stretches after the first byte of 0x80 or above around the length
// that auto looks at.
TEST(ChunkedConversion, EveryModeCutAtEveryPositionAgainstItsReference) {
  const std::string parts[] = {"\t",
                               "-",
                               "----",
                               "a",
                               "\r\n",
                               "\xE4\xB8\xAD",
                               "\xE5\x90\x8D",
                               "\xC3\xFB",
                               "\xB0",
                               "\x81\x09",
                               std::string(1, '\0'),
                               std::string("\t\0", 2),
                               std::string("-\0", 2),
                               std::string("\0-", 2),
                               "\x3D\xD8\x00\xDE",
                               "\xD8\x3D\xDE\x00",
                               std::string(40, 'a'),
                               std::string(9, '-')};
  const std::string starts[] = {"",         "\xEF\xBB\xBF", "\xFF\xFE",
                                "\xFE\xFF", "\xE4",         std::string(250, 'x')};
  const Encoding encodings[] = {Encoding::kDbcs, Encoding::kUtf8, Encoding::kUtf16Le,
                                Encoding::kUtf16Be, Encoding::kAuto};
  std::mt19937 rng(13);
  for (int round = 0; round < 300; ++round) {
    std::string input = starts[rng() % std::size(starts)];
    const std::size_t count = rng() % (round % 3 == 0 ? 120 : 20);
    // Most without a zero byte, which ends a dbcs text early.
    const std::size_t kinds = round % 4 == 0 ? std::size(parts) : 10;
    for (std::size_t i = 0; i < count; ++i) {
      input += parts[rng() % kinds];
    }
    for (const Encoding encoding : encodings) {
      for (const Direction direction : kDirections) {
        SCOPED_TRACE("round " + std::to_string(round) + ", " + std::string(EncodingName(encoding)) +
                     ", " + DirectionName(direction));
        const testing::ReferenceResult want = testing::ReferenceConvert(input, direction, encoding);
        const Pieces single = ConvertInPieces(input, direction, {1}, encoding);
        ASSERT_EQ(single.bytes, want.bytes);
        ASSERT_EQ(single.encoding, want.encoding);
        if (want.encoding == Encoding::kDbcs && input.find('\0') != std::string::npos) {
          ASSERT_EQ(single.zeroAt, input.find('\0'));
        } else {
          ASSERT_FALSE(single.zeroAt);
        }
        for (std::size_t first = 1; first < input.size(); ++first) {
          ASSERT_EQ(ConvertInPieces(input, direction, {first, input.size()}, encoding).bytes,
                    want.bytes)
              << first;
        }
      }
    }
  }
}

TEST(SafeCutPoint, KnownAnswers) {
  const struct {
    const char* text;
    Direction direction;
    std::size_t cut;
  } cases[] = {
      {"", Direction::DashesToTab, 0},
      {"61 62 63", Direction::DashesToTab, 3},
      {"61 62 2D", Direction::DashesToTab, 2},
      {"61 2D 2D 2D", Direction::DashesToTab, 1},
      {"61 2D 62", Direction::DashesToTab, 3},
      {"2D 2D 2D", Direction::DashesToTab, 0},
      // Inside runs: after whole matches, after whole pairs.
      {"2D 2D 2D 2D", Direction::DashesToTab, 4},
      {"61 2D 2D 2D 2D 2D 2D", Direction::DashesToTab, 5},
      {"2D 2D 2D 2D 2D 2D 2D 2D 2D 2D 2D", Direction::DashesToTab, 8},
      {"61 81 61", Direction::DashesToTab, 3},
      {"61 81 81", Direction::DashesToTab, 3},
      {"81 2D", Direction::DashesToTab, 2},
      {"81 2D 2D 2D 2D", Direction::DashesToTab, 2},
      {"81 2D 2D 2D 2D 2D 2D", Direction::DashesToTab, 6},
      {"2D 81 2D 2D 81 2D", Direction::DashesToTab, 6},
      {"61 81 61 62", Direction::TabToDashes, 4},
      {"61 62 81", Direction::TabToDashes, 2},
      {"81 09 81 09", Direction::TabToDashes, 4},
      {"81 81 81", Direction::TabToDashes, 2},
      {"81 81 81 81 81 81 81", Direction::TabToDashes, 6},
      {"61 81 81 81 81", Direction::TabToDashes, 5},
      {"2D 2D 2D", Direction::TabToDashes, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " " + DirectionName(c.direction));
    EXPECT_EQ(SafeCutPoint(Hex(c.text), c.direction), c.cut);
  }
}

// In UTF-8 a byte of 0x80 or above is a place to cut like any other; in
// UTF-16 a cut falls between units only, never after a dash unit that a
// match may go on from, and a zero byte is as ordinary as any.
TEST(SafeCutPoint, KnownAnswersByUnits) {
  const struct {
    const char* text;
    Direction direction;
    Encoding encoding;
    std::size_t cut;
  } cases[] = {
      {"61 81 81", Direction::TabToDashes, Encoding::kUtf8, 3},
      {"E4 B8 AD 2D", Direction::DashesToTab, Encoding::kUtf8, 3},
      {"81 2D 2D 2D 2D 2D", Direction::DashesToTab, Encoding::kUtf8, 5},
      {"61 00 62", Direction::TabToDashes, Encoding::kUtf16Le, 2},
      {"61 00 62 00", Direction::TabToDashes, Encoding::kUtf16Le, 4},
      {"61 00 2D 00", Direction::DashesToTab, Encoding::kUtf16Le, 2},
      {"00 61 00 2D", Direction::DashesToTab, Encoding::kUtf16Be, 2},
      {"00 61 00 2D", Direction::DashesToTab, Encoding::kUtf16Le, 4},
      {"2D 00 2D 00 2D 00 2D 00 2D 00", Direction::DashesToTab, Encoding::kUtf16Le, 8},
      {"2D 00 2D 00 2D 00", Direction::DashesToTab, Encoding::kUtf16Le, 0},
      {"3D D8 00 DE 09", Direction::TabToDashes, Encoding::kUtf16Le, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " " + DirectionName(c.direction) + " " +
                 std::string(EncodingName(c.encoding)));
    EXPECT_EQ(SafeCutPoint(Hex(c.text), c.direction, c.encoding), c.cut);
  }
}

}  // namespace
}  // namespace dashtab
