// The fast path's plain kernel, in standard C++ for any processor: the only
// one built where the vector kernels are not, and a baseline for them.
//
// The library's search for a byte (memchr, itself fast on every processor)
// finds each candidate, the search text's first byte; the bytes between
// matches are copied whole:
//
//   pos = last = 0          -- pos begins a character outside any match
//   for each `at`, the next search byte at or after pos:
//     under the double-byte rule, `at` begins a character when the run of
//       lead bytes right before it, back to pos at most, is of even length
//     if it does and text[at, at + S) is the search text:
//       write text[last, at) and the replacement; pos = last = at + S
//     else pos = at + 1
//   a TAB search under the double-byte rule drops a final lone lead byte:
//     the last byte, when it ends a run of odd length back to pos
//   write text[last, end)
//
// A run of lead bytes begins a character: it starts at pos, or after a byte
// below 0x80, which ends the character it belongs to, whether its first
// byte or its second. So the run's characters are its pairs, and the byte
// after an odd run is the second byte of its last pair. The search bytes
// (TAB, '-') are below 0x80 too: the byte after one begins a character.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "core/replace_fast_parts.h"

namespace dashtab::fast {
namespace {

// How many lead bytes come right before `at`, back to `from` at most.
std::size_t LeadsBefore(const char* src, std::size_t from, std::size_t at) {
  std::size_t p = at;
  while (p > from && IsLeadByte(src[p - 1])) {
    --p;
  }
  return at - p;
}

// The next occurrence of `byte` in text[from, to), or `to`.
std::size_t Find(const char* src, std::size_t from, std::size_t to, char byte) {
  const void* found = std::memchr(src + from, static_cast<unsigned char>(byte), to - from);
  return found == nullptr ? to : static_cast<std::size_t>(static_cast<const char*>(found) - src);
}

}  // namespace

char* PlainReplaceAll(std::string_view text, std::string_view search, std::string_view replacement,
                      char* out, bool doubleByte) {
  const char* const src = text.data();
  const std::size_t n = text.size();
  const std::size_t s = search.size();
  char* cursor = out;
  std::size_t last = 0;
  std::size_t pos = 0;
  // A match begins no later than n - s: the scan stops there.
  const std::size_t candidatesEnd = n >= s ? n - s + 1 : 0;
  while (pos < candidatesEnd) {
    const std::size_t at = Find(src, pos, candidatesEnd, search[0]);
    if (at == candidatesEnd) {
      break;
    }
    const bool begins = !doubleByte || LeadsBefore(src, pos, at) % 2 == 0;
    if (begins && std::memcmp(src + at, search.data(), s) == 0) {
      cursor = Append(cursor, src + last, at - last);
      cursor = Append(cursor, replacement.data(), replacement.size());
      pos = at + s;
      last = pos;
    } else {
      pos = at + 1;
    }
  }
  std::size_t end = n;
  if (doubleByte && s == 1 && pos < n && LeadsBefore(src, pos, n) % 2 == 1) {
    end = n - 1;
  }
  return Append(cursor, src + last, end - last);
}

std::size_t PlainCountByte(std::string_view text, char byte) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), byte));
}

std::size_t PlainLeadingAscii(std::string_view text) {
  const auto stop =
      std::find_if(text.begin(), text.end(), [](char c) { return c == 0 || IsLeadByte(c); });
  return static_cast<std::size_t>(stop - text.begin());
}

}  // namespace dashtab::fast
