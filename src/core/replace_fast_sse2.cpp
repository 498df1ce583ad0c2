// The fast path's SSE2 kernel, which every 64-bit x86 processor runs: the
// shared design (replace_fast_scan.h) over 16-byte blocks; with SSSE3's byte
// shuffle for the dense chunks where the processor has it. Only functions of
// internal linkage are compiled for SSSE3, each marked so, after every
// include.
#include "core/replace_fast_parts.h"

#if DASHTAB_X86_KERNELS

#include <emmintrin.h>

#include <cstddef>
#include <string_view>

#include "core/replace_fast_scan.h"

namespace dashtab::fast {
namespace {

inline Mask Bits16(__m128i v) {
  return static_cast<Mask>(static_cast<unsigned>(_mm_movemask_epi8(v)));
}

// The SSE2 kernel: the shared design over 16-byte blocks, without the
// dense paths' byte shuffle (Ssse3Blocks has it).
struct Sse2Blocks {
  static constexpr bool kShuffles = false;

  explicit Sse2Blocks(char byte) : needle(_mm_set1_epi8(byte)) {}

  ChunkBits Scan(const char* p) const {
    const __m128i v0 = Load16(p);
    const __m128i v1 = Load16(p + 16);
    const __m128i v2 = Load16(p + 32);
    const __m128i v3 = Load16(p + 48);
    ChunkBits bits;
    bits.lead = Bits16(v0) | Bits16(v1) << 16 | Bits16(v2) << 32 | Bits16(v3) << 48;
    bits.needle = Bits16(_mm_cmpeq_epi8(v0, needle)) | Bits16(_mm_cmpeq_epi8(v1, needle)) << 16 |
                  Bits16(_mm_cmpeq_epi8(v2, needle)) << 32 |
                  Bits16(_mm_cmpeq_epi8(v3, needle)) << 48;
    return bits;
  }

  // At least the next 3 bytes' bits.
  Mask NeedleBits(const char* p) const { return Bits16(_mm_cmpeq_epi8(Load16(p), needle)); }

  // N bytes in whole blocks; the caller keeps only those it needs.
  template <std::size_t N>
  static void Copy(char* to, const char* from) {
#pragma GCC unroll 8
    for (std::size_t i = 0; i < N; i += 16) {
      Store16(to + i, Load16(from + i));
    }
  }

  __m128i needle;
};

// The same blocks with the dense paths, for the processors that have
// SSSE3's byte shuffle: nearly all that have SSE2, though not every one.
struct Ssse3Blocks : Sse2Blocks {
  static constexpr bool kShuffles = true;
  using Sse2Blocks::Sse2Blocks;
};

// Compiled for SSSE3 as a whole (flatten: the shared scan and its shuffles
// inlined into it), run only where the processor has it.
__attribute__((target("ssse3"), flatten)) char* ReplaceAllWithShuffles(std::string_view text,
                                                                       std::string_view search,
                                                                       std::string_view replacement,
                                                                       char* out, bool doubleByte) {
  return ReplaceAllInBlocks<Ssse3Blocks>(text, search, replacement, out, doubleByte);
}

}  // namespace

bool Sse2HasByteShuffle() {
  static const bool shuffles = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3");
  }();
  return shuffles;
}

char* Sse2ReplaceAll(std::string_view text, std::string_view search, std::string_view replacement,
                     char* out, bool doubleByte, bool shuffles) {
  return shuffles ? ReplaceAllWithShuffles(text, search, replacement, out, doubleByte)
                  : ReplaceAllInBlocks<Sse2Blocks>(text, search, replacement, out, doubleByte);
}

std::size_t Sse2CountByte(std::string_view text, char byte) {
  const __m128i needle = _mm_set1_epi8(byte);
  const char* p = text.data();
  std::size_t left = text.size();
  std::size_t total = 0;
  while (left >= 16) {
    // Byte counters of 8 bits: at most 255 blocks before they are summed.
    const std::size_t blocks = left / 16 < 255 ? left / 16 : 255;
    __m128i counts = _mm_setzero_si128();
    for (std::size_t i = 0; i < blocks; ++i, p += 16) {
      counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(Load16(p), needle));
    }
    const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
    total += static_cast<std::size_t>(_mm_cvtsi128_si64(sums)) +
             static_cast<std::size_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
    left -= blocks * 16;
  }
  for (; left > 0; --left, ++p) {
    total += *p == byte ? 1 : 0;
  }
  return total;
}

std::size_t Sse2LeadingAscii(std::string_view text) {
  const char* const bytes = text.data();
  const std::size_t n = text.size();
  const __m128i zero = _mm_setzero_si128();
  std::size_t pos = 0;
  for (; n - pos >= 16; pos += 16) {
    const __m128i v = Load16(bytes + pos);
    const int stops = _mm_movemask_epi8(v) | _mm_movemask_epi8(_mm_cmpeq_epi8(v, zero));
    if (stops != 0) {
      return pos + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(stops)));
    }
  }
  return pos + PlainLeadingAscii(text.substr(pos));
}

}  // namespace dashtab::fast

#endif
