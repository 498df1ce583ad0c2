#include "core/replace_fast.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/replace_fast_parts.h"
#include "core/replace_fast_scan.h"

namespace dashtab {
namespace fast {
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

bool HasByteShuffle() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3");
}

}  // namespace

char* Sse2ReplaceAll(std::string_view text, std::string_view search, std::string_view replacement,
                     char* out, bool doubleByte) {
  static const bool shuffles = HasByteShuffle();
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

}  // namespace fast

namespace {

std::size_t CountByte(std::string_view text, char byte, FastKernel kernel) {
  switch (kernel) {
    case FastKernel::Wide:
      return fast::WideCountByte(text, byte);
    case FastKernel::Avx2:
      return fast::Avx2CountByte(text, byte);
    default:
      return fast::Sse2CountByte(text, byte);
  }
}

char* Convert(std::string_view text, std::string_view search, std::string_view replacement,
              char* out, FastKernel kernel, ByteRule rule) {
  const bool doubleByte = rule == ByteRule::kDoubleByte;
  if (kernel == FastKernel::Wide && fast::WideKernelTakes(search, replacement)) {
    return fast::WideReplaceAll(text, search, replacement, out, doubleByte);
  }
  if (kernel == FastKernel::Wide || kernel == FastKernel::Avx2) {
    return fast::Avx2ReplaceAll(text, search, replacement, out, doubleByte);
  }
  return fast::Sse2ReplaceAll(text, search, replacement, out, doubleByte);
}

// Where a segment of a growing conversion ends: about kSegment bytes in,
// after a byte that is not the search text's byte, nor, under the
// double-byte rule, a lead byte. There a
// character begins, and no match reaches over, so that converting the
// segments apart gives the bytes of converting the whole. The whole text
// when it is short or when no such byte lies near the mark (a long run of
// lead bytes).
constexpr std::size_t kSegment = std::size_t{32} << 10;
constexpr std::size_t kCutSearch = 256;

std::size_t SegmentEnd(std::string_view text, char searched, ByteRule rule) {
  if (text.size() < kSegment + kCutSearch) {
    return text.size();
  }
  for (std::size_t cut = kSegment; cut > kSegment - kCutSearch; --cut) {
    const char before = text[cut - 1];
    if ((rule == ByteRule::kSingleByte || !fast::IsLeadByte(before)) && before != searched) {
      return cut;
    }
  }
  return text.size();
}

// A result longer than the text (a TAB into "----"). Its bound needs a
// count of the search byte, and a pass over the whole text for it before
// the conversion costs a quarter of the time: so the text is converted in
// segments that stay in the cache, each counted just before it is
// converted, into storage sized at a first guess of an eighth more than the
// text (or the room the result already has). When a segment does not fit
// the guess, the rest is counted and the storage grown to fit it exactly,
// which copies what was written once; a text with more than one TAB in 24
// bytes takes that path.
void ReplaceGrowing(std::string_view text, std::string_view search, std::string_view replacement,
                    std::string& result, FastKernel kernel, ByteRule rule) {
  std::size_t room = std::max(result.capacity(), text.size() + text.size() / 8 + fast::kSlack);
  std::size_t written = 0;
  for (;;) {
    result.resize_and_overwrite(room, [&](char* out, std::size_t size) {
      char* cursor = out + written;
      while (!text.empty()) {
        const std::string_view segment = text.substr(0, SegmentEnd(text, search[0], rule));
        const std::size_t most = FastOutputBound(segment, search, replacement, kernel);
        if (size - static_cast<std::size_t>(cursor - out) < most + fast::kSlack) {
          break;
        }
        cursor = Convert(segment, search, replacement, cursor, kernel, rule);
        text.remove_prefix(segment.size());
      }
      return static_cast<std::size_t>(cursor - out);
    });
    if (text.empty()) {
      return;
    }
    written = result.size();
    room = written + FastOutputBound(text, search, replacement, kernel) + fast::kSlack;
  }
}

// The kernel, chosen once: the widest that the processor has.
FastKernel ChosenKernel() {
  static const FastKernel kernel = BestFastKernel();
  return kernel;
}

}  // namespace

bool IsFastSearch(std::string_view search) {
  return search == "----" || search == "\t";
}

FastKernel BestFastKernel() {
  for (FastKernel kernel : {FastKernel::Wide, FastKernel::Avx2}) {
    if (FastKernelRuns(kernel)) {
      return kernel;
    }
  }
  return FastKernel::Sse2;
}

bool FastKernelRuns(FastKernel kernel) {
  switch (kernel) {
    case FastKernel::Wide:
      return fast::WideKernelRuns();
    case FastKernel::Avx2:
      return fast::Avx2KernelRuns();
    default:
      return true;
  }
}

const char* FastKernelName(FastKernel kernel) {
  switch (kernel) {
    case FastKernel::Wide:
      return "wide";
    case FastKernel::Avx2:
      return "avx2";
    default:
      return "sse2";
  }
}

std::size_t FastOutputBound(std::string_view text, std::string_view search,
                            std::string_view replacement) {
  return FastOutputBound(text, search, replacement, ChosenKernel());
}

std::size_t FastOutputBound(std::string_view text, std::string_view search,
                            std::string_view replacement, FastKernel kernel) {
  if (replacement.size() <= search.size()) {
    return text.size();
  }
  const std::size_t most = CountByte(text, search[0], kernel) / search.size();
  return text.size() + most * (replacement.size() - search.size());
}

void ReplaceAllFast(std::string_view text, std::string_view search, std::string_view replacement,
                    std::string& result, FastKernel kernel, ByteRule rule) {
  // Cleared first, so that storage too small is replaced without copying
  // what it held.
  result.clear();
  if (replacement.size() <= search.size()) {
    result.resize_and_overwrite(text.size() + fast::kSlack, [&](char* out, std::size_t) {
      return static_cast<std::size_t>(Convert(text, search, replacement, out, kernel, rule) - out);
    });
  } else {
    ReplaceGrowing(text, search, replacement, result, kernel, rule);
  }
}

void ReplaceAllFast(std::string_view text, std::string_view search, std::string_view replacement,
                    std::string& result, ByteRule rule) {
  ReplaceAllFast(text, search, replacement, result, ChosenKernel(), rule);
}

std::string ReplaceAllFast(std::string_view text, std::string_view search,
                           std::string_view replacement, FastKernel kernel, ByteRule rule) {
  std::string result;
  ReplaceAllFast(text, search, replacement, result, kernel, rule);
  return result;
}

std::string ReplaceAllFast(std::string_view text, std::string_view search,
                           std::string_view replacement) {
  return ReplaceAllFast(text, search, replacement, ChosenKernel());
}

}  // namespace dashtab
