// The fast path's AVX2 kernel, with BMI and BMI2 for the bit work (shifts
// by a variable count, the lowest set bit): the design of the SSE2 kernel
// (replace_fast_scan.h) over 32-byte blocks, for processors that have AVX2
// but no usable AVX-512, and for the replacements that the wide kernel
// leaves. Taken only when the processor and its system have them (checked
// once at run time).
//
// A chunk's bit masks take 2 loads, 3 compares and 4 movemasks in place of
// 4, 5 and 9, and the copies between matches, most of the work, half the
// loads and stores. Only the code between the two pragmas uses these
// instructions, and all of it has internal linkage. Every header that it and
// the shared design use is included before them, so the shared design brings
// in nothing new between them: the inline functions of the library and of
// the shared parts are compiled for any processor, whichever copy the linker
// keeps (a test reads the object code for it). The Windows build assembles
// it as the wide kernel's file (see CMakeLists.txt).
#include "core/replace_fast_parts.h"

#if DASHTAB_X86_KERNELS

#include <emmintrin.h>
#include <immintrin.h>
#include <tmmintrin.h>

#include <cstddef>
#include <string_view>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,bmi,bmi2,popcnt"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,bmi,bmi2,popcnt")
#endif

#include "core/replace_fast_scan.h"

namespace dashtab::fast {
namespace {

inline __m256i Load32(const char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

inline void Store32(char* p, __m256i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

inline Mask Bits32(__m256i v) {
  return static_cast<Mask>(static_cast<unsigned>(_mm256_movemask_epi8(v)));
}

struct Avx2Blocks {
  static constexpr bool kShuffles = true;

  explicit Avx2Blocks(char byte) : needle(_mm256_set1_epi8(byte)) {}

  ChunkBits Scan(const char* p) const {
    const __m256i v0 = Load32(p);
    const __m256i v1 = Load32(p + 32);
    return {Bits32(v0) | Bits32(v1) << 32,
            Bits32(_mm256_cmpeq_epi8(v0, needle)) | Bits32(_mm256_cmpeq_epi8(v1, needle)) << 32};
  }

  // At least the next 3 bytes' bits.
  Mask NeedleBits(const char* p) const { return Bits32(_mm256_cmpeq_epi8(Load32(p), needle)); }

  // N bytes in whole blocks; the caller keeps only those it needs.
  template <std::size_t N>
  static void Copy(char* to, const char* from) {
#pragma GCC unroll 8
    for (std::size_t i = 0; i < N; i += 32) {
      Store32(to + i, Load32(from + i));
    }
  }

  __m256i needle;
};

char* ReplaceAll(std::string_view text, std::string_view search, std::string_view replacement,
                 char* out, bool doubleByte) {
  return ReplaceAllInBlocks<Avx2Blocks>(text, search, replacement, out, doubleByte);
}

// From the end to the start: the conversion that follows reads the text
// from the start, so the bytes that this pass leaves in the cache are the
// ones it reads first. Byte counters of 8 bits, summed every 255 blocks.
std::size_t CountFromEnd(std::string_view text, char byte) {
  const __m256i wanted = _mm256_set1_epi8(byte);
  const char* const begin = text.data();
  const char* p = begin + text.size();
  std::size_t total = 0;
  while (p - begin >= 32) {
    const std::size_t whole = static_cast<std::size_t>(p - begin) / 32;
    const std::size_t blocks = whole < 255 ? whole : 255;
    __m256i counts = _mm256_setzero_si256();
    for (std::size_t i = 0; i < blocks; ++i) {
      p -= 32;
      counts = _mm256_sub_epi8(counts, _mm256_cmpeq_epi8(Load32(p), wanted));
    }
    const __m256i sums = _mm256_sad_epu8(counts, _mm256_setzero_si256());
    const __m128i pairs =
        _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
    total += static_cast<std::size_t>(_mm_cvtsi128_si64(pairs)) +
             static_cast<std::size_t>(_mm_extract_epi64(pairs, 1));
  }
  for (; p > begin; --p) {
    total += p[-1] == byte ? 1 : 0;
  }
  return total;
}

}  // namespace
}  // namespace dashtab::fast

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace dashtab::fast {

bool Avx2KernelRuns() {
  // The check covers the system too: AVX2 counts only when the system
  // saves the 256-bit registers.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
         __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
}

char* Avx2ReplaceAll(std::string_view text, std::string_view search, std::string_view replacement,
                     char* out, bool doubleByte) {
  return ReplaceAll(text, search, replacement, out, doubleByte);
}

std::size_t Avx2CountByte(std::string_view text, char byte) {
  return CountFromEnd(text, byte);
}

}  // namespace dashtab::fast

#endif
