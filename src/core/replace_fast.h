// The fast path of ReplaceSubtext for the two searches that the conversion
// makes, "----" and a single TAB, over the whole text, every occurrence,
// case-sensitive. It gives exactly what the plain scan gives, the
// double-byte rule and the dropped final lone lead byte included; or, for
// UTF-8, what the scan gives with every byte a character of its own.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dashtab {

// The longest replacement that the fast path writes.
inline constexpr std::size_t kMaxFastReplacement = 16;

// Where characters begin: under the double-byte rule a byte of 0x80 or
// above takes the next byte with it (and is dropped when it is the last
// byte the scan reaches); as single bytes every byte is a character, as a
// TAB or a '-' always is in UTF-8.
enum class ByteRule { kDoubleByte, kSingleByte };

// Whether the byte begins a two-byte character under the double-byte rule.
inline bool IsLeadByte(char c) {
  return static_cast<unsigned char>(c) >= 0x80;
}

// Whether ReplaceAllFast handles this search text.
bool IsFastSearch(std::string_view search);

// The kernels behind the fast path: SSE2, which every 64-bit x86 processor
// has (its dense chunks take SSSE3's byte shuffle where the processor has
// it, unless it is told to go without); AVX2 with BMI2; the wide one
// (AVX-512 with VBMI2 and BMI2), which takes "----" and a TAB into
// replacements of up to 4 bytes and leaves longer ones to AVX2; and the
// plain one in standard C++, which runs anywhere and is the only one built
// for other processors. ReplaceAllFast takes the widest that runs here,
// chosen once; the tests and the benchmark call each one directly. Listed
// from the narrowest.
enum class FastKernel { Plain, Sse2WithoutShuffle, Sse2, Avx2, Wide };

inline constexpr FastKernel kFastKernels[] = {FastKernel::Plain, FastKernel::Sse2WithoutShuffle,
                                              FastKernel::Sse2, FastKernel::Avx2, FastKernel::Wide};

// Whether this processor and system run the kernel, and it is built here.
bool FastKernelRuns(FastKernel kernel);

// The widest kernel that runs here, chosen once, at the first call: the
// one that the fast path and the UTF-16 scan take unless told otherwise.
FastKernel BestFastKernel();

// "plain", "sse2-noshuffle", "sse2", "avx2" or "wide".
const char* FastKernelName(FastKernel kernel);

// Every occurrence of `search` in `text` replaced by `replacement`. Needs
// IsFastSearch(search) and a replacement of at most kMaxFastReplacement
// bytes. The result is written in place, into storage sized before the
// scan and never filled first.
std::string ReplaceAllFast(std::string_view text, std::string_view search,
                           std::string_view replacement);
// The same into `result`, whose storage is reused when it is large enough:
// for a text converted piece by piece.
void ReplaceAllFast(std::string_view text, std::string_view search, std::string_view replacement,
                    std::string& result, ByteRule rule = ByteRule::kDoubleByte);
// Both with the given kernel, which must run here.
std::string ReplaceAllFast(std::string_view text, std::string_view search,
                           std::string_view replacement, FastKernel kernel,
                           ByteRule rule = ByteRule::kDoubleByte);
void ReplaceAllFast(std::string_view text, std::string_view search, std::string_view replacement,
                    std::string& result, FastKernel kernel, ByteRule rule = ByteRule::kDoubleByte);

// A bound on the size of ReplaceAllFast's result: the text's length when the replacement is no
// longer than the search text, else the length plus the growth if every occurrence of the search
// byte began a match (exact for a TAB search when no TAB is the second byte of a character).
// Counted with the given kernel, which must run here.
std::size_t FastOutputBound(std::string_view text, std::string_view search,
                            std::string_view replacement, FastKernel kernel);

// The length of the text's first run of bytes below 0x80 other than zero:
// the bytes that every encoding reads alike. With the chosen kernel, or the
// given one, which must run here.
std::size_t LeadingAscii(std::string_view text);
std::size_t LeadingAscii(std::string_view text, FastKernel kernel);

}  // namespace dashtab
