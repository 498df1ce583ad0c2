// The kernel design that the SSE2 and AVX2 kernels share, over a block type
// that gives the chunk's bit masks and copies whole blocks. Each of the two
// files includes it and compiles it for its own instruction set, so all of
// it has internal linkage: neither file's copy can stand in for the other's.
// The AVX2 file includes it after switching its instruction set on, and
// every header below before: a header first included here would be compiled
// for AVX2, and with it whatever inline function of the library it holds.
#pragma once

#include <emmintrin.h>
#include <tmmintrin.h>

#include <cstddef>
#include <string_view>

#include "core/replace_fast_parts.h"

namespace dashtab::fast {
namespace {  // NOLINT(cert-dcl59-cpp, google-build-namespaces): one copy per instruction set

inline __m128i Load16(const char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline void Store16(char* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

inline std::size_t Lowest(Mask bits) {
  return static_cast<std::size_t>(__builtin_ctzll(bits));
}

// The place of the lowest bit, 64 when there is none, without a branch.
inline std::size_t LowestOr64(Mask bits) {
  return Lowest(bits | Mask{1} << 63) + (bits == 0 ? 1 : 0);
}

// One bit per byte of a 64-byte chunk, bit i for byte i.
struct ChunkBits {
  Mask lead;    // bytes of 0x80 or above
  Mask needle;  // bytes equal to the first byte of the search text
};

// The replacement, padded to a whole block so that it is written with one
// store.
struct Replacement {
  explicit Replacement(std::string_view bytes) : size(bytes.size()) {
    char padded[16] = {};
    bytes.copy(padded, sizeof padded);
    block = Load16(padded);
  }
  char* WriteAt(char* cursor) const {
    Store16(cursor, block);
    return cursor + size;
  }
  __m128i block;
  std::size_t size;
};

// The dense paths write a chunk 8 bytes at a time through a shuffle from a
// table (replace_fast_parts.h): SSSE3's pshufb, which the AVX2 kernel has
// and the SSE2 kernel takes where the processor has it (DASHTAB_SHUFFLE).

// The group's 8 bytes, and `byte` 8 times after them.
DASHTAB_SHUFFLE inline __m128i GroupAndByte(const char* p, __m128i byte) {
  return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), byte);
}

// The 64 bytes at p with each TAB that `matches` marks written as 4 bytes
// `byte`; gives the cursor after them.
DASHTAB_SHUFFLE inline char* ExpandTabs(char* cursor, const char* p, Mask matches, __m128i byte) {
#pragma GCC unroll 8
  for (std::size_t group = 0; group < kChunk; group += 8) {
    const GroupExpansion& entry = kTabExpansions[(matches >> group) & 0xFF];
    const __m128i x = GroupAndByte(p + group, byte);
    Store16(cursor,
            _mm_shuffle_epi8(x, _mm_load_si128(reinterpret_cast<const __m128i*>(entry.from))));
    Store16(cursor + 16,
            _mm_shuffle_epi8(x, _mm_load_si128(reinterpret_cast<const __m128i*>(entry.from + 16))));
    cursor += entry.size;
  }
  return cursor;
}

// The bytes at p that `kept` marks, 64 of them, each kept byte followed by
// a dropped one written as `byte` (the first byte of a match: the other
// three are dropped); `nextKept` (0 or 1) tells whether the byte after the
// chunk is kept. Gives the cursor after them.
DASHTAB_SHUFFLE inline char* CompactDashes(char* cursor, const char* p, Mask kept, Mask nextKept,
                                           __m128i byte) {
  const Mask following = kept >> 1 | nextKept << 63;
#pragma GCC unroll 8
  for (std::size_t group = 0; group < kChunk; group += 8) {
    const std::size_t key = ((kept >> group) & 0xFF) | ((following >> (group + 7)) & 1) << 8;
    const __m128i x = GroupAndByte(p + group, byte);
    const __m128i from =
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kDashCompactions[key].from));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(cursor), _mm_shuffle_epi8(x, from));
    cursor += kKeptCounts[key & 0xFF];
  }
  return cursor;
}

// The vector loop keeps 128 bytes of look-ahead after each 64-byte chunk:
// "----" looks at the next 3 bytes, and the bytes before a match, fewer
// than 128, are copied as 128 bytes, reading past their end.
constexpr std::size_t kLookAhead = 2 * kChunk;

// Writes text[last, m) for the lowest match m of the chunk at base, or
// text[last, chunk end) when there is none, and the replacement, kept only
// for a match; moves `last` past what it wrote. Copies N bytes from `last`,
// so the caller makes sure that m is within N bytes of it. Without a match
// `last` may already be past the chunk's end (a match reached over it), and
// nothing is written.
template <class Blocks, std::size_t S, std::size_t N>
inline char* WriteStep(char* cursor, const char* src, std::size_t& last, std::size_t base,
                       Mask matches, const Replacement& replacement) {
  const std::size_t any = std::size_t{0} - (matches != 0);  // all ones or none
  const std::size_t at = base + LowestOr64(matches);
  const std::size_t to = at > last ? at : last;
  Blocks::template Copy<N>(cursor, src + last);
  cursor += to - last;
  Store16(cursor, replacement.block);
  cursor += replacement.size & any;
  last = to + (S & any);
  return cursor;
}

// The design, for a search text of S bytes whose bytes are all the same
// byte N below 0x80 ("----" or one TAB):
//
//   last = 0                 -- the first byte not yet written out
//   trail = false            -- is the chunk's first byte a second byte?
//   for each 64-byte chunk at base, while 128 more bytes follow it:
//     leads   = bits of the bytes >= 0x80        (movemask)
//     needles = bits of the bytes == N           (cmpeq, movemask)
//     if S == 4: needles &= needles>>1 & needles>>2 & needles>>3, taking
//                the missing high bits from the next 3 bytes
//     matches = needles & ~TrailBytes(leads, trail)     (updates trail)
//     if S == 4: drop those that the chunk before's matches reach over;
//                in a run of dashes keep every fourth
//     dense (a chunk of kDenseMatches or more, when the replacement is one
//       byte for "----" or 4 times one byte for a TAB, and the kernel has
//       a byte shuffle): write text[last, base), then the whole chunk 8
//       bytes at a time through a shuffle from a table, each TAB spread
//       into 4 bytes or each match's other 3 bytes dropped; last = after
//       the chunk and what its last match reaches over
//     twice: write text[last, next match or chunk end) and the
//       replacement, kept only when there was a match; last = after it
//       (no branch)
//     for each further match m: write text[last, m) and the replacement;
//       last = m + S
//   finish with the plain scan from the first character start at or after
//   base that is not inside a match, which also drops a final lone lead
//
// With every byte a character of its own (UTF-8, where a TAB or a '-' is
// never part of another character) the same loop skips the lead bytes'
// masks and TrailBytes, and nothing is dropped.
//
// Only the first byte of a match must begin a character: the bytes after a
// byte below 0x80 begin characters, and matches consist of such bytes only,
// so they never change where characters begin. The copies are whole blocks
// of the kernel's width, and most of the work: a wider block takes fewer.
template <class Blocks, std::size_t S, bool DoubleByte, bool Dense>
char* ScanAndWrite(std::string_view text, std::string_view search,
                   std::string_view replacementBytes, char* cursor) {
  const Replacement replacement(replacementBytes);
  const __m128i replaced = _mm_set1_epi8(replacementBytes.empty() ? '\0' : replacementBytes[0]);
  const Blocks blocks(search[0]);
  const char* const src = text.data();
  const std::size_t n = text.size();

  std::size_t last = 0;
  std::size_t base = 0;
  Mask trail = 0;
  Mask prev = 0;  // the matches of the chunk before
  for (; n - base >= kChunk + kLookAhead; base += kChunk) {
    Prefetch(src + base);
    const ChunkBits bits = blocks.Scan(src + base);
    Mask matches = bits.needle;
    if constexpr (S == 4) {
      const Mask next = blocks.NeedleBits(src + base + kChunk);
      matches &= (bits.needle >> 1 | next << 63) & (bits.needle >> 2 | next << 62) &
                 (bits.needle >> 3 | next << 61);
    }
    if constexpr (DoubleByte) {
      matches = NotSecondBytes(matches, bits.lead, trail);
    }
    if constexpr (S == 4) {
      // A match that began in the chunk before may reach 3 bytes into it:
      // taken from its bits, not from `last`, which the steps below are
      // still working out.
      const Mask reached = prev >> 61 | prev >> 62 | prev >> 63;
      matches &= ~reached;
      // A dense chunk takes its runs of dashes apart without a branch on
      // whether it has any (in a table of dashes that branch goes either
      // way); it is chosen by its places where "----" begins.
      if constexpr (Dense) {
        if (IsDense(matches)) {
          matches = NonOverlapping(matches);
          prev = matches;
          const std::size_t from = last < base ? last : base;
          Blocks::template Copy<kChunk>(cursor, src + from);
          cursor += base - from;
          const Mask over = matches >> 61 | matches >> 62 | matches >> 63;
          const Mask dropped = matches << 1 | matches << 2 | matches << 3 | reached;
          cursor = CompactDashes(cursor, src + base, ~dropped, ~over & 1, replaced);
          last = base + kChunk + ReachedCount(over);
          continue;
        }
      }
      if ((matches & (matches << 1 | matches << 2 | matches << 3)) != 0) {
        matches = NonOverlapping(matches);
      }
      prev = matches;
    } else if constexpr (Dense) {
      if (IsDense(matches)) {
        // `last` is within the chunk before: a TAB's match reaches over nothing.
        Blocks::template Copy<kChunk>(cursor, src + last);
        cursor = ExpandTabs(cursor + (base - last), src + base, matches, replaced);
        last = base + kChunk;
        continue;
      }
    }
    // Two steps for every chunk, whether it has matches or not, so that the
    // common chunk of up to two takes no branch: each writes out the bytes
    // up to the next match (or the chunk's end) and the replacement, of
    // which only the part that belongs there is kept.
    cursor = WriteStep<Blocks, S, 2 * kChunk>(cursor, src, last, base, matches, replacement);
    matches &= matches - 1;
    cursor = WriteStep<Blocks, S, kChunk>(cursor, src, last, base, matches, replacement);
    matches &= matches - 1;
    // Further matches in the chunk follow the one before within 64 bytes.
    while (matches != 0) {
      const std::size_t at = base + Lowest(matches);
      Blocks::template Copy<kChunk>(cursor, src + last);
      cursor = replacement.WriteAt(cursor + (at - last));
      last = at + S;
      matches &= matches - 1;
    }
  }

  const std::size_t pos = last > base ? last : base + trail;
  return FinishPlain(text, search, replacementBytes, last, pos, cursor, DoubleByte);
}

// The dense paths write the conversion's replacements: "----" into one
// byte, a TAB into 4 times one byte.
inline bool TakesDensePath(std::string_view search, std::string_view replacement) {
  return search.size() == 4 ? replacement.size() == 1
                            : replacement.size() == 4 &&
                                  replacement.find_first_not_of(replacement[0]) == replacement.npos;
}

template <class Blocks, bool DoubleByte>
char* ReplaceAllUnder(std::string_view text, std::string_view search, std::string_view replacement,
                      char* out) {
  if constexpr (Blocks::kShuffles) {
    if (TakesDensePath(search, replacement)) {
      return search.size() == 4
                 ? ScanAndWrite<Blocks, 4, DoubleByte, true>(text, search, replacement, out)
                 : ScanAndWrite<Blocks, 1, DoubleByte, true>(text, search, replacement, out);
    }
  }
  return search.size() == 4
             ? ScanAndWrite<Blocks, 4, DoubleByte, false>(text, search, replacement, out)
             : ScanAndWrite<Blocks, 1, DoubleByte, false>(text, search, replacement, out);
}

template <class Blocks>
char* ReplaceAllInBlocks(std::string_view text, std::string_view search,
                         std::string_view replacement, char* out, bool doubleByte) {
  return doubleByte ? ReplaceAllUnder<Blocks, true>(text, search, replacement, out)
                    : ReplaceAllUnder<Blocks, false>(text, search, replacement, out);
}

}  // namespace
}  // namespace dashtab::fast
