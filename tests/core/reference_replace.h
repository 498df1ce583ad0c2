// The replacement written the plainest way, one step of the scan at a time,
// to keep the program's own implementation honest in differential tests.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/conversion.h"
#include "core/encoding.h"

namespace dashtab::testing {

std::string ReferenceReplace(std::string_view text, std::string_view search,
                             const std::optional<std::string>& replacement,
                             std::optional<int> start, std::optional<int> count,
                             bool caseSensitive);

// The same scan over code units of `unit` bytes (1 for UTF-8, 2 for
// UTF-16), every unit a character of its own; `search` and `replacement`
// are bytes, whole units. Bytes after the last whole unit stay.
std::string ReferenceReplaceUnits(std::string_view text, std::string_view search,
                                  std::string_view replacement, std::size_t unit);

// The text's TAB and "----" in the encoding's units (no kAuto).
std::string UnitsOf(std::string_view ascii, Encoding encoding);

// The command line's conversion of a whole input the plainest way: under
// dbcs the text up to its first zero byte by the scan above; utf-8 and
// utf-16 by units; auto decided on the whole input first. Gives the
// encoding taken as well (kAuto when the input needed no decision).
struct ReferenceResult {
  std::string bytes;
  Encoding encoding;
};
ReferenceResult ReferenceConvert(std::string_view input, Direction direction, Encoding encoding);

// Bytes written as hexadecimal pairs separated by blanks: "61 2D 09".
std::string Hex(const std::string& hexPairs);

}  // namespace dashtab::testing
