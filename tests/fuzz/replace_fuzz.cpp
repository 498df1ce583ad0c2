// libFuzzer target: the fast path, each kernel that runs here (the plain
// one included), under the double-byte rule and with single bytes, against
// the plain reference loops; the UTF-16 conversion, with each kernel,
// against the plain loop over units (both also
// on a short input repeated, for the vector loops' dense chunks); and the
// conversion in pieces, in every encoding the command line takes, against
// the plain conversion of the whole. The first byte picks the search text
// and the replacement, and the length of the pieces; the rest is the text,
// zero bytes included.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/conversion.h"
#include "core/encoding.h"
#include "core/reference_replace.h"
#include "core/replace.h"
#include "core/replace_fast.h"
#include "core/replace_utf16.h"

namespace {

struct Pair {
  const char* search;
  const char* replacement;
};

constexpr Pair kPairs[] = {
    {"----", "\t"}, {"\t", "----"}, {"----", ""},      {"\t", ""},
    {"----", "ab"}, {"\t", "wxyz"}, {"----", "-----"}, {"\t", "0123456789abcdef"},
};

void Check(bool same) {
  if (!same) {
    __builtin_trap();
  }
}

// The input fed in pieces of 1 to 16 bytes whose lengths follow from
// `seed`, as the command line reads a file, until its end or the zero byte
// that ends its text; in every encoding, against the plain conversion of
// the whole (under dbcs also the window program's).
void CheckPieces(std::string_view text, std::uint8_t seed) {
  using dashtab::Encoding;
  for (const auto direction : {dashtab::Direction::DashesToTab, dashtab::Direction::TabToDashes}) {
    for (const Encoding encoding : {Encoding::kDbcs, Encoding::kUtf8, Encoding::kUtf16Le,
                                    Encoding::kUtf16Be, Encoding::kAuto}) {
      dashtab::ChunkedConversion conversion(direction, encoding);
      std::string pieces;
      std::string converted;
      unsigned state = seed;
      for (std::string_view rest = text; !rest.empty() && !conversion.ZeroAt();) {
        state = state * 1103515245u + 12345u;
        const std::size_t length = std::min<std::size_t>(1 + (state >> 16) % 16, rest.size());
        conversion.Add(rest.substr(0, length), converted);
        pieces += converted;
        rest.remove_prefix(length);
      }
      conversion.Finish(converted);
      pieces += converted;
      const auto want = dashtab::testing::ReferenceConvert(text, direction, encoding);
      Check(pieces == want.bytes && conversion.encoding() == want.encoding);
      if (encoding == Encoding::kDbcs) {
        Check(pieces == dashtab::ConvertText(dashtab::Text(text), direction).view());
      }
    }
  }
}

// Each kernel and the UTF-16 scan on `text` against the plain loops.
void CheckKernels(std::string_view text, const Pair& pair) {
  const std::string want = dashtab::testing::ReferenceReplace(text, pair.search, pair.replacement,
                                                              std::nullopt, std::nullopt, true);
  const std::string wantSingle =
      dashtab::testing::ReferenceReplaceUnits(text, pair.search, pair.replacement, 1);
  std::size_t ascii = 0;
  while (ascii < text.size() && text[ascii] != 0 &&
         static_cast<unsigned char>(text[ascii]) < 0x80) {
    ++ascii;
  }
  for (auto kernel : dashtab::kFastKernels) {
    if (dashtab::FastKernelRuns(kernel)) {
      Check(dashtab::LeadingAscii(text, kernel) == ascii);
      Check(dashtab::ReplaceAllFast(text, pair.search, pair.replacement, kernel) == want);
      Check(dashtab::ReplaceAllFast(text, pair.search, pair.replacement, kernel,
                                    dashtab::ByteRule::kSingleByte) == wantSingle);
      Check(dashtab::FastOutputBound(text, pair.search, pair.replacement, kernel) >= want.size());
    }
  }
  for (const auto encoding : {dashtab::Encoding::kUtf16Le, dashtab::Encoding::kUtf16Be}) {
    for (const auto direction :
         {dashtab::Direction::DashesToTab, dashtab::Direction::TabToDashes}) {
      const std::string want = dashtab::testing::ReferenceConvert(text, direction, encoding).bytes;
      for (auto kernel : dashtab::kFastKernels) {
        if (dashtab::FastKernelRuns(kernel)) {
          std::string got;
          dashtab::ReplaceUtf16(text, direction, encoding == dashtab::Encoding::kUtf16Be, got,
                                kernel);
          Check(got == want);
        }
      }
    }
  }
}

// A short input repeated to a few hundred bytes: the vector loops and their
// dense chunks see it too, however short the fuzzer keeps its inputs.
std::string Tiled(std::string_view text) {
  std::string tiled;
  while (tiled.size() < 700) {
    tiled += text;
  }
  return tiled;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) {
    return 0;
  }
  const Pair& pair = kPairs[data[0] % std::size(kPairs)];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  CheckKernels(text, pair);
  if (!text.empty() && text.size() < 700) {
    CheckKernels(Tiled(text), pair);
  }

  // Through the public operation, which cuts the text at its first zero byte.
  const dashtab::Text cut(text);
  Check(dashtab::ReplaceSubtext(cut, pair.search, dashtab::Text(pair.replacement)).view() ==
        dashtab::testing::ReferenceReplace(cut.view(), pair.search, pair.replacement, std::nullopt,
                                           std::nullopt, true));
  CheckPieces(text, data[0]);
  return 0;
}
