// The fast path's choice of kernel, and what every kernel's conversion
// shares: the bound on the result and the segments of a growing result.
// Standard C++: the kernels themselves are in files of their own, and only
// the plain one is built where the vector ones are not.
#include "core/replace_fast.h"

#include <algorithm>
#include <cstddef>

#include "core/replace_fast_parts.h"

namespace dashtab {
namespace {

std::size_t CountByte(std::string_view text, char byte, FastKernel kernel) {
  switch (kernel) {
#if DASHTAB_X86_KERNELS
    case FastKernel::Wide:
      return fast::WideCountByte(text, byte);
    case FastKernel::Avx2:
      return fast::Avx2CountByte(text, byte);
    case FastKernel::Sse2:
    case FastKernel::Sse2WithoutShuffle:
      return fast::Sse2CountByte(text, byte);
#endif
    default:
      return fast::PlainCountByte(text, byte);
  }
}

char* Convert(std::string_view text, std::string_view search, std::string_view replacement,
              char* out, FastKernel kernel, ByteRule rule) {
  const bool doubleByte = rule == ByteRule::kDoubleByte;
  switch (kernel) {
#if DASHTAB_X86_KERNELS
    case FastKernel::Wide:
      if (fast::WideKernelTakes(search, replacement)) {
        return fast::WideReplaceAll(text, search, replacement, out, doubleByte);
      }
      return fast::Avx2ReplaceAll(text, search, replacement, out, doubleByte);
    case FastKernel::Avx2:
      return fast::Avx2ReplaceAll(text, search, replacement, out, doubleByte);
    case FastKernel::Sse2:
      return fast::Sse2ReplaceAll(text, search, replacement, out, doubleByte,
                                  fast::Sse2HasByteShuffle());
    case FastKernel::Sse2WithoutShuffle:
      return fast::Sse2ReplaceAll(text, search, replacement, out, doubleByte, false);
#endif
    default:
      return fast::PlainReplaceAll(text, search, replacement, out, doubleByte);
  }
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
    if ((rule == ByteRule::kSingleByte || !IsLeadByte(before)) && before != searched) {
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

}  // namespace

bool IsFastSearch(std::string_view search) {
  return search == "----" || search == "\t";
}

FastKernel BestFastKernel() {
  static const FastKernel chosen = [] {
    for (FastKernel kernel : {FastKernel::Wide, FastKernel::Avx2, FastKernel::Sse2}) {
      if (FastKernelRuns(kernel)) {
        return kernel;
      }
    }
    return FastKernel::Plain;
  }();
  return chosen;
}

bool FastKernelRuns(FastKernel kernel) {
  switch (kernel) {
#if DASHTAB_X86_KERNELS
    case FastKernel::Wide:
      return fast::WideKernelRuns();
    case FastKernel::Avx2:
      return fast::Avx2KernelRuns();
    case FastKernel::Sse2:
    case FastKernel::Sse2WithoutShuffle:
      return true;
#endif
    case FastKernel::Plain:
      return true;
    default:
      return false;
  }
}

const char* FastKernelName(FastKernel kernel) {
  switch (kernel) {
    case FastKernel::Plain:
      return "plain";
    case FastKernel::Sse2WithoutShuffle:
      return "sse2-noshuffle";
    case FastKernel::Sse2:
      return "sse2";
    case FastKernel::Avx2:
      return "avx2";
    case FastKernel::Wide:
      return "wide";
  }
  return "?";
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
  ReplaceAllFast(text, search, replacement, result, BestFastKernel(), rule);
}

std::string ReplaceAllFast(std::string_view text, std::string_view search,
                           std::string_view replacement, FastKernel kernel, ByteRule rule) {
  std::string result;
  ReplaceAllFast(text, search, replacement, result, kernel, rule);
  return result;
}

std::string ReplaceAllFast(std::string_view text, std::string_view search,
                           std::string_view replacement) {
  return ReplaceAllFast(text, search, replacement, BestFastKernel());
}

std::size_t LeadingAscii(std::string_view text) {
  return LeadingAscii(text, BestFastKernel());
}

std::size_t LeadingAscii(std::string_view text, FastKernel kernel) {
#if DASHTAB_X86_KERNELS
  if (kernel != FastKernel::Plain) {
    return fast::Sse2LeadingAscii(text);
  }
#endif
  static_cast<void>(kernel);
  return fast::PlainLeadingAscii(text);
}

}  // namespace dashtab
