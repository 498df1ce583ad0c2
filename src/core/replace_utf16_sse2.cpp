// The UTF-16 scan's SSE2 kernel, with SSSE3's byte shuffle for the dense
// chunks where the processor has it. Only functions of internal linkage are
// compiled for SSSE3, each marked so, after every include.
#include "core/replace_fast_parts.h"

#if DASHTAB_X86_KERNELS

#include <emmintrin.h>
#include <tmmintrin.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace dashtab::fast {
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
//
// It goes on from `base`, where the dense loop left it (or 0): that loop
// has written text[0, last) up to `cursor`.
template <bool ToTab>
std::size_t ScanUnits(std::string_view text, UnitBytes2 first, std::uint64_t search,
                      std::uint64_t replacement, char* out, std::size_t base, std::size_t last,
                      char* cursor) {
  constexpr std::size_t S = ToTab ? 8 : 2;
  constexpr std::size_t R = ToTab ? 2 : 8;
  const char* const src = text.data();
  const std::size_t n = text.size();
  const std::size_t whole = n & ~std::size_t{1};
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

// The dense loop, where the processor has SSSE3's byte shuffle: 64 units
// (128 bytes) a chunk, with one bit per unit, as the byte kernels have one
// per byte (replace_fast_scan.h). A chunk with fewer than kDenseMatches
// matches takes them one by one, copying the units between them in whole
// blocks; a denser one is written 4 units at a time through a shuffle from
// a table: each TAB unit spread into 4 dash units, or each match's other 3
// units dropped. The units of the replacement come from the high half of
// the shuffled register.
//
// A TAB unit into 4 dash units, for the TAB bits of 4 units
// (TabExpansions in replace_fast_parts.h).
constexpr auto kUnitExpansions = TabExpansions<4, 2>();

// "----" into a TAB unit, for 4 units' kept bits and whether the unit after
// them is kept (bit 4), with the size written.
struct UnitCompaction {
  alignas(8) unsigned char from[8];
  unsigned char size;
};

constexpr auto kUnitCompactions = [] {
  std::array<UnitCompaction, 32> table{};
  for (unsigned kept = 0; kept < 32; ++kept) {
    table[kept].size = CompactionFrom<4, 2>(kept, table[kept].from);
  }
  return table;
}();

constexpr std::size_t kChunkUnits = 64;
constexpr std::size_t kChunkBytes = 2 * kChunkUnits;

// One bit per unit equal to `wanted`, for the 64 units at p.
inline Mask UnitMask(const char* p, __m128i wanted) {
  Mask bits = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const __m128i low = _mm_cmpeq_epi16(Load(p + 32 * i), wanted);
    const __m128i high = _mm_cmpeq_epi16(Load(p + 32 * i + 16), wanted);
    bits |= static_cast<Mask>(static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(low, high))))
            << (16 * i);
  }
  return bits;
}

// The group's 4 units, and the replacement's unit 4 times after them.
DASHTAB_SHUFFLE inline __m128i GroupAndUnit(const char* p, __m128i unit) {
  return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), unit);
}

DASHTAB_SHUFFLE inline char* ExpandTabUnits(char* cursor, const char* p, Mask tabs, __m128i dash) {
  for (std::size_t group = 0; group < kChunkUnits; group += 4) {
    const GroupExpansion& entry = kUnitExpansions[(tabs >> group) & 0xF];
    const __m128i x = GroupAndUnit(p + 2 * group, dash);
    const auto* from = reinterpret_cast<const __m128i*>(entry.from);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cursor), _mm_shuffle_epi8(x, _mm_load_si128(from)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cursor + 16),
                     _mm_shuffle_epi8(x, _mm_load_si128(from + 1)));
    cursor += entry.size;
  }
  return cursor;
}

DASHTAB_SHUFFLE inline char* CompactDashUnits(char* cursor, const char* p, Mask kept, Mask nextKept,
                                              __m128i tab) {
  const Mask following = kept >> 1 | nextKept << 63;
  for (std::size_t group = 0; group < kChunkUnits; group += 4) {
    const UnitCompaction& entry =
        kUnitCompactions[((kept >> group) & 0xF) | ((following >> (group + 3)) & 1) << 4];
    const __m128i x = GroupAndUnit(p + 2 * group, tab);
    const __m128i from = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(entry.from));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(cursor), _mm_shuffle_epi8(x, from));
    cursor += entry.size;
  }
  return cursor;
}

// Copies text[from, to) in whole blocks, which may write up to a block past
// it; gives the cursor after the bytes meant.
inline char* CopyBlocks(char* cursor, const char* src, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; i += kBlock) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cursor + (i - from)), Load(src + i));
  }
  return cursor + (to - from);
}

template <bool ToTab>
DASHTAB_SHUFFLE std::size_t ScanDenseUnits(std::string_view text, UnitBytes2 first,
                                           UnitBytes2 written, std::uint64_t search,
                                           std::uint64_t replacement, char* out) {
  constexpr std::size_t S = ToTab ? 8 : 2;
  const char* const src = text.data();
  const std::size_t whole = text.size() & ~std::size_t{1};
  const __m128i wanted = Lanes(first);
  const __m128i unit = Lanes(written);
  char* cursor = out;
  std::size_t last = 0;
  std::size_t base = 0;
  Mask prev = 0;  // the matches of the chunk before
  Mask next = whole >= 2 * kChunkBytes ? UnitMask(src, wanted) : 0;
  for (; whole - base >= 2 * kChunkBytes; base += kChunkBytes) {
    Prefetch(src + base);
    // The dashes' search looks at the next chunk's units too, and keeps them.
    const Mask found = ToTab ? next : UnitMask(src + base, wanted);
    Mask matches = found;
    Mask reached = 0;
    if constexpr (ToTab) {
      next = UnitMask(src + base + kChunkBytes, wanted);
      matches &= (found >> 1 | next << 63) & (found >> 2 | next << 62) & (found >> 3 | next << 61);
      reached = prev >> 61 | prev >> 62 | prev >> 63;
      matches &= ~reached;
      if ((matches & (matches << 1 | matches << 2 | matches << 3)) != 0) {
        matches = NonOverlapping(matches);
      }
      prev = matches;
    }
    if (!IsDense(matches)) {
      for (Mask left = matches; left != 0; left &= left - 1) {
        const std::size_t at = base + 2 * static_cast<std::size_t>(std::countr_zero(left));
        cursor = CopyBlocks(cursor, src, last, at);
        std::memcpy(cursor, &replacement, 8);
        cursor += ToTab ? 2 : 8;
        last = at + S;
      }
      continue;
    }
    cursor = last < base ? CopyBlocks(cursor, src, last, base) : cursor;
    if constexpr (ToTab) {
      const Mask over = matches >> 61 | matches >> 62 | matches >> 63;
      const Mask dropped = matches << 1 | matches << 2 | matches << 3 | reached;
      cursor = CompactDashUnits(cursor, src + base, ~dropped, ~over & 1, unit);
      last = base + kChunkBytes + 2 * ReachedCount(over);
    } else {
      cursor = ExpandTabUnits(cursor, src + base, matches, unit);
      last = base + kChunkBytes;
    }
  }
  return ScanUnits<ToTab>(text, first, search, replacement, out, base, last, cursor);
}

}  // namespace

std::size_t Sse2ReplaceUtf16(std::string_view text, bool toTab, bool bigEndian, char* out,
                             bool shuffles) {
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
  if (shuffles) {
    return toTab ? ScanDenseUnits<true>(text, dash, tab, dashes, tabUnit, out)
                 : ScanDenseUnits<false>(text, tab, dash, dashes, dashes, out);
  }
  return toTab ? ScanUnits<true>(text, dash, dashes, tabUnit, out, 0, 0, out)
               : ScanUnits<false>(text, tab, dashes, dashes, out, 0, 0, out);
}

}  // namespace dashtab::fast

#endif
