// How the command line reads a file's characters: the double-byte rule of
// the ANSI code pages, UTF-8, UTF-16 in either byte order, or decided from
// the file's first bytes.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace dashtab {

enum class Encoding {
  kAuto,     // decided from a byte-order mark or from the first bytes of 0x80 or above
  kDbcs,     // the double-byte rule; the text ends at the first zero byte
  kUtf8,     // every byte a character of its own; zero bytes ordinary
  kUtf16Le,  // 16-bit units; TAB is 0009, '-' 002D; zero bytes ordinary
  kUtf16Be,
};

// "auto", "dbcs", "utf-8", "utf-16le", "utf-16be": the names --encoding takes.
std::string_view EncodingName(Encoding encoding);
std::optional<Encoding> EncodingFromName(std::string_view name);

// The bytes of a code unit: 2 for UTF-16, else 1.
std::size_t UnitBytes(Encoding encoding);

// How many bytes after the first byte of 0x80 or above (that byte
// included) auto looks at, when the text has that many.
inline constexpr std::size_t kDecisionStretch = 256;

// What auto takes at the first byte of 0x80 or above of a text that has no
// zero byte before it. `stretch` holds the bytes from that one on:
// kDecisionStretch of them, or all up to the end of the text when fewer
// follow (`toTheEnd`). At the text's start a byte-order mark decides
// (EF BB BF utf-8, FF FE utf-16le, FE FF utf-16be); otherwise utf-8 when
// the stretch is well-formed UTF-8 (a character that the stretch's limit
// cuts counts when its bytes so far are right), dbcs when it is not.
Encoding DecideEncoding(std::string_view stretch, bool atTextStart, bool toTheEnd);

// The character at the start of non-empty `bytes` as well-formed UTF-8
// reads it: no overlong form, no surrogate, nothing above U+10FFFF.
struct Utf8Character {
  std::size_t length = 0;  // 1 to 4; 0 when `bytes` starts with no character
  bool cut = false;        // `bytes` ends inside the character, its bytes so far right
};
Utf8Character ReadUtf8Character(std::string_view bytes);

// Well-formed UTF-8 to the end; a character cut by the end counts only
// when `cutMayEnd`.
bool IsWellFormedUtf8(std::string_view bytes, bool cutMayEnd);

}  // namespace dashtab
