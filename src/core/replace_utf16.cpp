#include "core/replace_utf16.h"

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace dashtab {
namespace {

// Eight units a step: a compare of 16-bit lanes finds the searched unit
// (the text's units all begin at even offsets, as the lanes do), and the
// bytes between matches are copied in whole blocks, which may read and
// write up to a block past what they mean to: the loop keeps a block of
// the text after the one it looks at, and the result has a block of room
// beyond its bound. A dash unit is a match only when three more follow and
// no match before reaches over it. The last two blocks' worth of the text
// take exact copies.
constexpr std::size_t kBlock = 16;

__m128i Load(const char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The unit's two bytes in the text's order.
struct UnitBytes2 {
  char bytes[2];
};

UnitBytes2 Encode(char16_t unit, bool bigEndian) {
  const char high = static_cast<char>(unit >> 8);
  const char low = static_cast<char>(unit & 0xFF);
  return bigEndian ? UnitBytes2{{high, low}} : UnitBytes2{{low, high}};
}

// The unit as a 16-bit lane reads it.
__m128i Lanes(UnitBytes2 unit) {
  std::int16_t lane = 0;
  std::memcpy(&lane, unit.bytes, 2);
  return _mm_set1_epi16(lane);
}

// The even bits of a byte mask: one per unit that compared equal.
unsigned UnitBits(__m128i equal) {
  return static_cast<unsigned>(_mm_movemask_epi8(equal)) & 0x5555u;
}

// The scan for "----" into a TAB (ToTab) or a TAB into "----": S bytes
// searched, R written, the replacement as one 8-byte store (the result has
// room for it). `first` is the searched unit, `replacement` the bytes
// written, `search` the 8 bytes of four dashes.
template <bool ToTab>
std::size_t ScanUnits(std::string_view text, UnitBytes2 first, std::uint64_t search,
                      std::uint64_t replacement, char* out) {
  constexpr std::size_t S = ToTab ? 8 : 2;
  constexpr std::size_t R = ToTab ? 2 : 8;
  const char* const src = text.data();
  const std::size_t n = text.size();
  const std::size_t whole = n & ~std::size_t{1};
  char* cursor = out;
  std::size_t last = 0;  // the first byte not yet written out
  const auto take = [&](std::size_t pos, bool inBlocks) {
    if constexpr (ToTab) {
      std::uint64_t here = 0;
      if (pos < last || whole - pos < S || (std::memcpy(&here, src + pos, 8), here != search)) {
        return;
      }
    }
    if (inBlocks) {
      for (std::size_t i = 0; i < pos - last; i += kBlock) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cursor + i), Load(src + last + i));
      }
    } else {
      std::memcpy(cursor, src + last, pos - last);
    }
    cursor += pos - last;
    std::memcpy(cursor, &replacement, 8);
    cursor += R;
    last = pos + S;
  };
  const __m128i wanted = Lanes(first);
  std::size_t base = 0;
  for (; whole - base >= 2 * kBlock; base += kBlock) {
    for (unsigned bits = UnitBits(_mm_cmpeq_epi16(Load(src + base), wanted)); bits != 0;
         bits &= bits - 1) {
      take(base + static_cast<std::size_t>(__builtin_ctz(bits)), true);
    }
  }
  for (; base < whole; base += 2) {
    if (std::memcmp(src + base, first.bytes, 2) == 0) {
      take(base, false);
    }
  }
  std::memcpy(cursor, src + last, n - last);
  return static_cast<std::size_t>(cursor + (n - last) - out);
}

}  // namespace

void ReplaceUtf16(std::string_view text, Direction direction, bool bigEndian, std::string& result) {
  const bool toTab = direction == Direction::DashesToTab;
  const UnitBytes2 tab = Encode(u'\t', bigEndian);
  const UnitBytes2 dash = Encode(u'-', bigEndian);
  char dashBytes[8];
  for (std::size_t i = 0; i < 8; i += 2) {
    std::memcpy(dashBytes + i, dash.bytes, 2);
  }
  std::uint64_t dashes = 0;
  std::memcpy(&dashes, dashBytes, 8);
  std::uint64_t tabUnit = 0;
  std::memcpy(&tabUnit, tab.bytes, 2);
  const std::size_t n = text.size();
  // At most four times the text, when every unit is a TAB: storage that
  // large costs only the pages written (and the command line's result
  // strings go round, keeping theirs), where a count for an exact bound
  // would cost a pass over the text.
  const std::size_t bound = toTab ? n : 4 * n;

  result.clear();
  if (n == 0) {
    return;
  }
  result.resize_and_overwrite(bound + kBlock, [&](char* out, std::size_t) {
    return toTab ? ScanUnits<true>(text, dash, dashes, tabUnit, out)
                 : ScanUnits<false>(text, tab, dashes, dashes, out);
  });
}

}  // namespace dashtab
