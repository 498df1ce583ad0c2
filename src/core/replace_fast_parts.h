// What the fast path's kernels share: the bit masks of a chunk, the
// double-byte rule over them, the runs of dashes, the dense chunks' tables,
// the writing of the result straight into its storage, and the plain scan
// that finishes a text. Used only by replace_fast*.cpp, and by the UTF-16
// scans (replace_utf16*.cpp) for the runs of dashes and the reads ahead.
#pragma once

// The vector kernels are written for x86-64, which always has SSE2; every
// other target builds the plain kernel only, in standard C++.
#if defined(__x86_64__) && defined(__SSE2__)
#define DASHTAB_X86_KERNELS 1
#else
#define DASHTAB_X86_KERNELS 0
#endif

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/replace_fast.h"

namespace dashtab::fast {

// One bit per byte of a 64-byte chunk, bit i for byte i.
using Mask = std::uint64_t;

inline constexpr std::size_t kChunk = 64;

inline constexpr Mask kEvenBits = 0x5555555555555555;
inline constexpr Mask kOddBits = 0xAAAAAAAAAAAAAAAA;

// The kernels write the result straight into its storage, sized at a bound
// worked out before the scan plus this much: a step may write whole blocks
// up to this far past the last byte that it means to write, which lies at
// or before the bound.
inline constexpr std::size_t kSlack = 256;

// The second bytes of double-byte characters in a chunk, from the bits of
// its lead bytes. `trail` (0 or 1) says on entry whether byte 0 is the
// second byte of a character begun in the chunk before, and on return the
// same for the next chunk.
//
// A run of lead bytes that is not itself a second byte always begins a
// character, so within the run the characters are pairs: the second bytes
// are the run's bytes at odd distance from its start, plus the byte after
// the run when its length is odd. Adding each odd-placed run start to the
// run carries through that run and clears it, which sorts the runs into
// those starting at even and at odd positions in one step.
inline Mask TrailBytes(Mask lead, Mask& trail) {
  const Mask carried = trail;
  const Mask leads = lead & ~carried;
  const Mask starts = leads & ~(leads << 1);
  const Mask evenRuns = leads & (leads + (starts & kOddBits));
  const Mask oddRuns = leads & ~evenRuns;
  trail = oddRuns >> 63;
  return carried | ((evenRuns << 1) & kOddBits) | ((oddRuns << 1) & kEvenBits);
}

// Keeps a mask in a general register for the bit work that follows. Left to
// itself, GCC does some of that work in AVX-512 mask registers, and every
// move between the two kinds of register on the way costs several cycles in
// the chain that runs from chunk to chunk.
inline Mask InGeneralRegister(Mask bits) {
  asm("" : "+r"(bits));
  return bits;
}

// The bits of `candidates` that are not second bytes of characters, from
// the bits of the chunk's lead bytes; updates `trail` as TrailBytes does. A
// chunk of single bytes only (plain ASCII text) skips the double-byte
// rule's bit work. A TAB or a dash is almost never a second byte, so the
// kernels go on with the candidates as they are, and only a chunk where one
// is takes the branch that clears it: the rest of the step does not wait
// for that bit work. (Left to itself, GCC folds the branch into the and-not
// that it guards, and the wait is back.)
inline Mask NotSecondBytes(Mask candidates, Mask lead, Mask& trail) {
  if ((lead | trail) == 0) {
    return candidates;
  }
  const Mask second = TrailBytes(lead, trail);
  if ((candidates & second) != 0) [[unlikely]] {
    candidates &= ~second;
    asm volatile("" : "+r"(candidates));
  }
  return candidates;
}

// Of the places where "----" begins, those that the scan from left to
// right takes: in a run of dashes a match every 4 bytes. Without a branch,
// for chunks dense with runs of dashes.
//
// The places form runs (a dash at p and at p+2 are dashes at p+1 too, which
// neither follows a lead byte nor lies inside the match before), and the
// scan takes each run's first place and every fourth after it. The runs
// that begin at a place of each remainder modulo 4 are found at once:
// adding their first bits carries through those runs and clears them, as
// in TrailBytes; of those runs, the places of that same remainder are
// taken. `starts` must not hold places that a match of the chunk before
// reaches over: a run that goes on from that chunk then begins where its
// next match does.
inline constexpr Mask kFirstOfFour = 0x1111111111111111;

inline Mask NonOverlapping(Mask starts) {
  const Mask firsts = starts & ~(starts << 1);
  Mask taken = 0;
  for (unsigned remainder = 0; remainder < 4; ++remainder) {
    const Mask places = kFirstOfFour << remainder;
    taken |= places & starts & ~(starts + (firsts & places));
  }
  return taken;
}

// Marks a function of a kernel (of internal linkage) that takes SSSE3's byte
// shuffle: the SSE2 kernels call one only where the processor has it.
#if DASHTAB_X86_KERNELS
#define DASHTAB_SHUFFLE __attribute__((target("ssse3")))
#endif

// The shuffles of the dense paths, for the kernels that have a byte shuffle
// (pshufb): a group of Units units of Width bytes (8 bytes, or 4 UTF-16
// units) in the low half of a register, the unit written for a match in its
// high half (from byte 8).
//
// A TAB into 4 units: for the TAB bits of a group, where each of the up to
// 32 bytes written comes from, in two shuffles of 16; and how many.
struct GroupExpansion {
  alignas(16) unsigned char from[32];
  unsigned char size;
};

template <unsigned Units, unsigned Width>
constexpr std::array<GroupExpansion, std::size_t{1} << Units> TabExpansions() {
  std::array<GroupExpansion, std::size_t{1} << Units> table{};
  for (unsigned tabs = 0; tabs < table.size(); ++tabs) {
    GroupExpansion& entry = table[tabs];
    unsigned at = 0;
    for (unsigned i = 0; i < Units; ++i) {
      const bool tab = (tabs >> i & 1) != 0;
      for (unsigned copies = tab ? 4 : 1; copies > 0; --copies) {
        for (unsigned b = 0; b < Width; ++b) {
          entry.from[at++] = static_cast<unsigned char>(tab ? 8 + b : Width * i + b);
        }
      }
    }
    entry.size = static_cast<unsigned char>(at);
    for (; at < 32; ++at) {
      entry.from[at] = 0x80;  // a zero byte, past the group's result
    }
  }
  return table;
}

inline constexpr auto kTabExpansions = TabExpansions<8, 1>();

// "----" into one unit: for a group's kept units (bits 0 to Units - 1) and
// whether the unit after the group is kept (bit Units), fills in where each
// byte written comes from, and gives how many. A kept unit followed by one
// dropped begins a match, whose three other units are dropped: the match's
// unit is written there.
template <unsigned Units, unsigned Width>
constexpr unsigned char CompactionFrom(unsigned kept, unsigned char (&from)[8]) {
  unsigned at = 0;
  for (unsigned i = 0; i < Units; ++i) {
    if ((kept >> i & 1) != 0) {
      const bool begins = (kept >> (i + 1) & 1) == 0;
      for (unsigned b = 0; b < Width; ++b) {
        from[at++] = static_cast<unsigned char>(begins ? 8 + b : Width * i + b);
      }
    }
  }
  const auto size = static_cast<unsigned char>(at);
  for (; at < 8; ++at) {
    from[at] = 0x80;
  }
  return size;
}

// The 8-byte groups' compactions: the size written is the count of kept
// bytes (kKeptCounts).
struct GroupCompaction {
  alignas(8) unsigned char from[8];
};

inline constexpr auto kDashCompactions = [] {
  std::array<GroupCompaction, 512> table{};
  for (unsigned kept = 0; kept < 512; ++kept) {
    CompactionFrom<8, 1>(kept, table[kept].from);
  }
  return table;
}();

inline constexpr auto kKeptCounts = [] {
  std::array<unsigned char, 256> table{};
  for (unsigned kept = 0; kept < 256; ++kept) {
    table[kept] = static_cast<unsigned char>(std::popcount(kept));
  }
  return table;
}();

// A chunk takes the dense path (a shuffle for each 8 bytes) from this many
// matches on; fewer are written match by match.
inline constexpr int kDenseMatches = 4;

// Whether a chunk's matches are that many: the lowest cleared one by one,
// fewer instructions than a count without the processor's popcnt.
inline bool IsDense(Mask matches) {
  for (int i = 1; i < kDenseMatches; ++i) {
    matches &= matches - 1;
  }
  return matches != 0;
}

// How many bytes of the next chunk the matches of a chunk reach over, from
// their bits there (0, 1, 3 or 7).
inline std::size_t ReachedCount(Mask over) {
  return static_cast<std::size_t>(std::bit_width(over));
}

// Asks for the text some way ahead of the chunk being read, into the
// second-level cache. The kernels' work per chunk fills the processor's
// window of instructions in flight long before the reads of a text in
// memory fill the way to it: without the request a dense text (much work
// per chunk) converts at half the speed it has in the cache. 32 KiB is the
// size of the segments that TAB into dashes counts and converts one after
// the other: the count of the next finds it in the cache. (Nearer, 2 or 8
// KiB, gained less for that direction and no more for the other; asking
// for the result's storage ahead of the writes gained nothing.)
inline constexpr std::size_t kPrefetchDistance = std::size_t{32} << 10;

inline void Prefetch(const char* text) {
  __builtin_prefetch(text + kPrefetchDistance, 0, 2);
}

// Writes n bytes exactly; none may come with a null pointer (an empty
// replacement).
inline char* Append(char* cursor, const char* bytes, std::size_t n) {
  if (n > 0) {
    std::memcpy(cursor, bytes, n);
  }
  return cursor + n;
}

// Finishes the text with the plain scan; gives the end of the result. The
// vector loop has written text[0, last); `pos`, at or after `last`, begins
// a character that is not inside a match. Under the double-byte rule the
// scan also drops a final lone lead byte.
inline char* FinishPlain(std::string_view text, std::string_view search,
                         std::string_view replacement, std::size_t last, std::size_t pos,
                         char* cursor, bool doubleByte) {
  const char* const src = text.data();
  const std::size_t n = text.size();
  const std::size_t s = search.size();
  std::size_t end = n;
  while (n - pos >= s) {
    if (std::memcmp(src + pos, search.data(), s) == 0) {
      cursor = Append(cursor, src + last, pos - last);
      cursor = Append(cursor, replacement.data(), replacement.size());
      pos += s;
      last = pos;
    } else if (doubleByte && IsLeadByte(src[pos])) {
      if (pos + 1 == n) {
        // A lead byte without its second byte at the very end is dropped.
        end = pos;
        break;
      }
      pos += 2;
    } else {
      pos += 1;
    }
  }
  return Append(cursor, src + last, end - last);
}

// The kernels, each in a file of its own. Each conversion writes the
// result of `search` ("----" or one TAB) replaced in `text` at `out`, which
// has room for the bound and kSlack more, and gives the end of what it
// wrote, under the double-byte rule or with every byte a character of its
// own (`doubleByte` false: the same scan without the lead-byte work); each
// count gives the occurrences of a byte, for the bound. Each UTF-16 scan
// writes "----" in units into a TAB unit (`toTab`) or the reverse at `out`,
// which has room for its bound (the text's size, or four times that for a
// TAB into dashes) and 16 bytes more, and gives the size written. Each ASCII count gives the length
// of the text's first run of bytes below 0x80 other than zero.
//
// Plain (replace_fast_plain.cpp, replace_utf16.cpp): standard C++, for
// every target; the only kernel where the vector ones are not built.
char* PlainReplaceAll(std::string_view text, std::string_view search, std::string_view replacement,
                      char* out, bool doubleByte);
std::size_t PlainCountByte(std::string_view text, char byte);
std::size_t PlainLeadingAscii(std::string_view text);
std::size_t PlainReplaceUtf16(std::string_view text, bool toTab, bool bigEndian, char* out);

#if DASHTAB_X86_KERNELS
// SSE2 (replace_fast_sse2.cpp, replace_utf16_sse2.cpp): every 64-bit x86
// processor; replacements of up to 16 bytes. Its dense chunks take SSSE3's
// byte shuffle where the processor has it (asked once), unless told to go
// without.
bool Sse2HasByteShuffle();
char* Sse2ReplaceAll(std::string_view text, std::string_view search, std::string_view replacement,
                     char* out, bool doubleByte, bool shuffles);
std::size_t Sse2CountByte(std::string_view text, char byte);
std::size_t Sse2LeadingAscii(std::string_view text);
std::size_t Sse2ReplaceUtf16(std::string_view text, bool toTab, bool bigEndian, char* out,
                             bool shuffles);
// AVX2 with BMI2 (replace_fast_avx2.cpp); replacements of up to 16 bytes.
bool Avx2KernelRuns();
char* Avx2ReplaceAll(std::string_view text, std::string_view search, std::string_view replacement,
                     char* out, bool doubleByte);
std::size_t Avx2CountByte(std::string_view text, char byte);
// AVX-512 with VBMI2 (replace_fast_wide.cpp); replacements of up to 4
// bytes.
bool WideKernelRuns();
bool WideKernelTakes(std::string_view search, std::string_view replacement);
char* WideReplaceAll(std::string_view text, std::string_view search, std::string_view replacement,
                     char* out, bool doubleByte);
std::size_t WideCountByte(std::string_view text, char byte);
#endif

}  // namespace dashtab::fast
