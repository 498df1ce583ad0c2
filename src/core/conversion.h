// The conversion that the program exists for: every "----" to a TAB, or
// every TAB to "----", under the double-byte rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/encoding.h"
#include "core/text.h"

namespace dashtab {

enum class Direction { DashesToTab, TabToDashes };

// Only the first entry of the direction list (selection 0) turns dashes
// into tabs; any other reading, -1 included, turns tabs into dashes.
Direction DirectionFromSelection(int selection);

// Replaces every occurrence in the whole text, case-sensitive.
Text ConvertText(const Text& source, Direction direction);

// The file's text (its bytes up to the first zero byte) converted and
// turned back into bytes. The source's storage becomes the text without a
// copy, so the conversion holds at most the source and its result.
ByteSet ConvertBytes(ByteSet source, Direction direction);

// A position p (0 < p <= text.size()) at which the text can be cut so that
// converting both sides apart gives the bytes of converting the whole, with
// fewer than 4 characters after it; 0 when there is none (then the text is
// shorter than 4 characters). `text` must itself start at a character. In
// UTF-16 the cut falls between units, never inside one.
std::size_t SafeCutPoint(std::string_view text, Direction direction,
                         Encoding encoding = Encoding::kDbcs);

// The conversion of a text that arrives piece by piece, in memory bounded
// by the size of a piece: each piece is converted as far as a safe cut
// allows and the few bytes after it are held back for the next. The pieces
// together give exactly the bytes of converting the whole text at once:
// under the double-byte rule (dbcs, the default) those of ConvertText on
// the text up to its first zero byte.
//
// With kAuto the encoding is decided lazily: while every byte is below 0x80
// and none is zero, every rule gives the same bytes and the text is
// converted as it comes. A zero byte before any byte of 0x80 or above means
// dbcs. At the first byte of 0x80 or above, the bytes from it on are held
// back until kDecisionStretch of them are there (or the text ends), and
// DecideEncoding takes its decision on them, which then holds to the end.
class ChunkedConversion {
 public:
  explicit ChunkedConversion(Direction direction, Encoding encoding = Encoding::kDbcs)
      : direction_(direction), encoding_(encoding) {}
  ChunkedConversion(const ChunkedConversion&) = delete;
  ChunkedConversion& operator=(const ChunkedConversion&) = delete;

  // Space for the next `most` bytes of the text, right after the bytes held
  // back: a reader that fills it directly saves a copy. Valid until the
  // next call.
  char* Room(std::size_t most);
  // The first `got` bytes of the room now hold the next bytes of the input.
  // Under dbcs the text ends at the first zero byte: ZeroAt() then tells
  // where, and what follows it is left out. Puts the converted bytes that
  // are final so far into `converted`, in place of what it held; its
  // storage is reused, so that the caller may keep a few buffers going
  // round.
  void Added(std::size_t got, std::string& converted);
  // The same for bytes that are elsewhere.
  void Add(std::string_view bytes, std::string& converted);
  // The end of the input: converts what was held back.
  void Finish(std::string& converted);

  // Where the text ended at a zero byte, counted from the input's first
  // byte; empty while it has not.
  std::optional<std::uint64_t> ZeroAt() const { return zeroAt_; }
  // The replacements made so far.
  std::uint64_t replacements() const { return replacements_; }
  // The encoding the text is converted as: the one given, or what kAuto
  // decided; kAuto while no decision was needed (no byte so far of 0x80 or
  // above, nor zero: every rule gives the same bytes).
  Encoding encoding() const { return encoding_; }

 private:
  void Decide(bool atEnd);
  void EndAtZero(std::size_t from);
  void Convert(std::size_t length, std::string& converted);

  Direction direction_;
  Encoding encoding_;
  std::unique_ptr<char[]> pending_;
  std::size_t capacity_ = 0;
  std::size_t held_ = 0;
  // Undecided: the held bytes before this one are all below 0x80 and none
  // is zero.
  std::size_t plain_ = 0;
  std::uint64_t passed_ = 0;  // bytes converted and no longer held
  std::uint64_t replacements_ = 0;
  std::optional<std::uint64_t> zeroAt_;
};

}  // namespace dashtab
