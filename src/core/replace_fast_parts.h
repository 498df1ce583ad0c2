// What the fast path's kernels share: the bit masks of a chunk, the
// double-byte rule over them, the writing of the result straight into its
// storage, and the plain scan that finishes a text. Used only by
// replace_fast*.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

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

inline bool IsLeadByte(char c) {
  return static_cast<unsigned char>(c) >= 0x80;
}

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
// right takes: a run of dashes gives a match every 4 bytes.
inline Mask NonOverlapping(Mask starts) {
  Mask taken = 0;
  while (starts != 0) {
    const Mask lowest = starts & (~starts + 1);
    taken |= lowest;
    starts &= ~(lowest | lowest << 1 | lowest << 2 | lowest << 3);
  }
  return taken;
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
// count gives the occurrences of a byte, for the bound.
//
// SSE2 (replace_fast.cpp): every 64-bit x86 processor; replacements of up
// to 16 bytes.
char* Sse2ReplaceAll(std::string_view text, std::string_view search, std::string_view replacement,
                     char* out, bool doubleByte);
std::size_t Sse2CountByte(std::string_view text, char byte);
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

}  // namespace dashtab::fast
