/*
 * Reference versions of the replacement for differential tests: a byte-at-a-time scan where a byte
 * of 0x80 or above takes the byte after it, a scan over fixed-size code units, and a whole-input
 * conversion that first settles the encoding. ReferenceConvert chooses between the two scans and
 * builds their search and replacement with UnitsOf.
 */
#include "core/reference_replace.h"

#include <cctype>
#include <sstream>

namespace dashtab::testing {
namespace {

bool SameByte(unsigned char a, unsigned char b, bool caseSensitive) {
  if (caseSensitive) {
    return a == b;
  }
  // Only 'A' to 'Z' fold, by adding 32; bytes of 0x80 and above never fold.
  auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
  return lower(a) == lower(b);
}

}  // namespace

std::string ReferenceReplace(std::string_view text, std::string_view search,
                             const std::optional<std::string>& replacement,
                             std::optional<int> start, std::optional<int> count,
                             bool caseSensitive) {
  const std::size_t L = text.size();
  const std::size_t S = search.size();
  const std::string with = replacement.value_or("");
  // Step 1: the start offset.
  std::size_t offset = 0;
  // The start is 1-based: start 3 gives offset 2, while a missing, zero or negative start gives 0.
  if (start && *start >= 1) {
    offset = static_cast<std::size_t>(*start) - 1;
  }
  // -1 stands for no limit, so a missing or negative count is unlimited; a count of 0 returns the
  // text unchanged.
  long left = (count && *count >= 0) ? *count : -1;
  // Step 2: nothing to do.
  if (L == 0 || S == 0 || offset >= L || left == 0) {
    return std::string(text);
  }
  // Step 3: the head is copied unchanged.
  std::string result(text.substr(0, offset));
  std::size_t pos = offset;
  // Step 4: one step at a time while at least S bytes remain.
  while (L - pos >= S) {
    bool match = true;
    for (std::size_t i = 0; i < S; ++i) {
      if (!SameByte(text[pos + i], search[i], caseSensitive)) {
        match = false;
        break;
      }
    }
    if (match) {
      result += with;
      pos += S;
      if (left > 0) {
        --left;
        if (left == 0) {
          break;
        }
      }
    } else if (static_cast<unsigned char>(text[pos]) >= 0x80) {
      // A lone lead byte at the very end is dropped: pos becomes L, so the tail adds nothing.
      if (pos == L - 1) {
        pos = L;
        break;
      }
      result += text[pos];
      result += text[pos + 1];
      pos += 2;
    } else {
      result += text[pos];
      pos += 1;
    }
  }
  // Step 5: the tail.
  result += text.substr(pos);
  return result;
}

std::string ReferenceReplaceUnits(std::string_view text, std::string_view search,
                                  std::string_view replacement, std::size_t unit) {
  std::string result;
  std::size_t pos = 0;
  // The scan stops once fewer bytes than the search remain; those bytes, a partial unit included,
  // are copied after the loop.
  while (text.size() - pos >= search.size()) {
    if (text.substr(pos, search.size()) == search) {
      result += replacement;
      pos += search.size();
    } else {
      result += text.substr(pos, unit);
      pos += unit;
    }
  }
  result += text.substr(pos);
  return result;
}

std::string UnitsOf(std::string_view ascii, Encoding encoding) {
  std::string out;
  for (const char c : ascii) {
    if (encoding == Encoding::kUtf16Be) {
      // A TAB becomes "\0\t" in big-endian units and "\t\0" in little-endian ones.
      out += '\0';
    }
    out += c;
    if (encoding == Encoding::kUtf16Le) {
      out += '\0';
    }
  }
  return out;
}

ReferenceResult ReferenceConvert(std::string_view input, Direction direction, Encoding encoding) {
  if (encoding == Encoding::kAuto) {
    std::size_t first = 0;
    // Skips the leading bytes that read alike in every encoding; if all of them do, the encoding
    // stays kAuto.
    while (first < input.size() && input[first] != 0 &&
           static_cast<unsigned char>(input[first]) < 0x80) {
      ++first;
    }
    if (first < input.size()) {
      const std::size_t after = input.size() - first;
      // The decision looks at up to kDecisionStretch bytes from the first stop, told whether they
      // open the input and whether the input ends within them.
      encoding = input[first] == 0 ? Encoding::kDbcs
                                   : DecideEncoding(input.substr(first, kDecisionStretch),
                                                    first == 0, after < kDecisionStretch);
    }
  }
  const bool toTab = direction == Direction::DashesToTab;
  if (encoding == Encoding::kDbcs) {
    // With no zero byte, find gives npos and the whole input is converted.
    return {ReferenceReplace(input.substr(0, input.find('\0')), toTab ? "----" : "\t",
                             std::string(toTab ? "\t" : "----"), std::nullopt, std::nullopt, true),
            encoding};
  }
  // kAuto remains only for input of plain ASCII, which is converted as UTF-8.
  const Encoding units = encoding == Encoding::kAuto ? Encoding::kUtf8 : encoding;
  return {ReferenceReplaceUnits(input, UnitsOf(toTab ? "----" : "\t", units),
                                UnitsOf(toTab ? "\t" : "----", units), UnitBytes(units)),
          encoding};
}

std::string Hex(const std::string& hexPairs) {
  std::istringstream in(hexPairs);
  std::string out;
  std::string pair;
  while (in >> pair) {
    // Each blank-separated pair is read in base 16: "2D" gives 0x2D.
    out += static_cast<char>(std::stoi(pair, nullptr, 16));
  }
  return out;
}

}  // namespace dashtab::testing
