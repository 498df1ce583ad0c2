/*
 * Maps the --encoding names both ways, gives a code unit's size, and decides what auto reads a
 * text as. DecideEncoding checks for a byte-order mark at the text's start, then asks
 * IsWellFormedUtf8, which walks the stretch one ReadUtf8Character at a time; that relies on
 * SequenceLength for each lead byte's length and its second byte's range.
 */
#include "core/encoding.h"

#include <array>
#include <utility>

namespace dashtab {
namespace {

constexpr std::array<std::pair<Encoding, std::string_view>, 5> kNames = {{
    {Encoding::kAuto, "auto"},
    {Encoding::kDbcs, "dbcs"},
    {Encoding::kUtf8, "utf-8"},
    {Encoding::kUtf16Le, "utf-16le"},
    {Encoding::kUtf16Be, "utf-16be"},
}};

// The range that the second byte of a sequence led by `lead` takes, which
// rules out overlong forms, surrogates and code points above 10FFFF; the
// bytes after it are 80 to BF. Gives the sequence's length, 0 for a byte
// that cannot lead one.
std::size_t SequenceLength(unsigned char lead, unsigned char& low, unsigned char& high) {
  low = 0x80;
  high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    return 2;
  }
  if (lead >= 0xE0 && lead <= 0xEF) {
    // E0 needs a second byte of A0 or above, ruling out overlong forms; ED stops at 9F, ruling out
    // surrogates.
    low = lead == 0xE0 ? 0xA0 : 0x80;
    high = lead == 0xED ? 0x9F : 0xBF;
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    // F0 needs 90 or above (overlong), and F4 stops at 8F, so nothing passes 10FFFF.
    low = lead == 0xF0 ? 0x90 : 0x80;
    high = lead == 0xF4 ? 0x8F : 0xBF;
    return 4;
  }
  // Bytes 80 to C1 and F5 to FF lead nothing, so ReadUtf8Character returns length 0.
  return 0;
}

}  // namespace

std::string_view EncodingName(Encoding encoding) {
  for (const auto& [value, name] : kNames) {
    if (value == encoding) {
      return name;
    }
  }
  // A value missing from the table reads as "auto".
  return "auto";
}

std::optional<Encoding> EncodingFromName(std::string_view name) {
  for (const auto& [value, known] : kNames) {
    if (known == name) {
      return value;
    }
  }
  return std::nullopt;
}

std::size_t UnitBytes(Encoding encoding) {
  return encoding == Encoding::kUtf16Le || encoding == Encoding::kUtf16Be ? 2 : 1;
}

Utf8Character ReadUtf8Character(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes.front());
  if (lead < 0x80) {
    return {1, false};
  }
  unsigned char low = 0;
  unsigned char high = 0;
  const std::size_t length = SequenceLength(lead, low, high);
  for (std::size_t i = 1; i < length; ++i) {
    if (i == bytes.size()) {
      // The bytes end early, with those so far in range: "E2 82" gives {3, true}.
      return {length, true};
    }
    const auto next = static_cast<unsigned char>(bytes[i]);
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) {
      return {};
    }
  }
  return {length, false};
}

bool IsWellFormedUtf8(std::string_view bytes, bool cutMayEnd) {
  while (!bytes.empty()) {
    const Utf8Character character = ReadUtf8Character(bytes);
    if (character.length == 0) {
      return false;
    }
    if (character.cut) {
      // A cut character is always the last one, since the bytes end inside it.
      return cutMayEnd;
    }
    bytes.remove_prefix(character.length);
  }
  return true;
}

Encoding DecideEncoding(std::string_view stretch, bool atTextStart, bool toTheEnd) {
  if (atTextStart) {
    if (stretch.starts_with("\xEF\xBB\xBF")) {
      return Encoding::kUtf8;
    }
    if (stretch.starts_with("\xFF\xFE")) {
      return Encoding::kUtf16Le;
    }
    if (stretch.starts_with("\xFE\xFF")) {
      return Encoding::kUtf16Be;
    }
  }
  return IsWellFormedUtf8(stretch, !toTheEnd) ? Encoding::kUtf8 : Encoding::kDbcs;
}

}  // namespace dashtab
