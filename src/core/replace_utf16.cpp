// The UTF-16 scan's choice of kernel, and its plain kernel in standard C++
// for any processor.
#include "core/replace_utf16.h"

#include <cstddef>
#include <cstring>

#include "core/replace_fast_parts.h"

namespace dashtab {
namespace fast {
namespace {

// The library's search for a byte (memchr) finds each candidate: the byte
// of the searched unit that is not zero, at its place in a unit (first in
// little-endian, second in big-endian), with a zero for the unit's other
// byte. The units between matches are copied whole.
struct Utf16Search {
  char byte;             // 0x09 or 0x2D
  std::size_t place;     // of that byte in its unit
  std::size_t size;      // of the search text, in bytes
  char unitBytes[8];     // the search text
  char replacement[8];   // and what replaces it
  std::size_t replaced;  // its size in bytes
};

Utf16Search SearchFor(bool toTab, bool bigEndian) {
  Utf16Search search{};
  search.byte = toTab ? '-' : '\t';
  search.place = bigEndian ? 1 : 0;
  const auto units = [&](char* into, char byte, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      into[2 * i + search.place] = byte;
      into[2 * i + 1 - search.place] = '\0';
    }
    return 2 * count;
  };
  search.size = units(search.unitBytes, search.byte, toTab ? 4 : 1);
  search.replaced = units(search.replacement, toTab ? '\t' : '-', toTab ? 1 : 4);
  return search;
}

}  // namespace

std::size_t PlainReplaceUtf16(std::string_view text, bool toTab, bool bigEndian, char* out) {
  const Utf16Search search = SearchFor(toTab, bigEndian);
  const char* const src = text.data();
  const std::size_t n = text.size();
  const std::size_t whole = n & ~std::size_t{1};
  char* cursor = out;
  std::size_t last = 0;
  // Every candidate unit begins at or after `from`, at an even offset.
  for (std::size_t from = 0; whole - from >= search.size;) {
    const std::size_t to = whole - search.size + 2;
    const void* found = std::memchr(src + from + search.place, search.byte, to - from - 1);
    if (found == nullptr) {
      break;
    }
    const std::size_t at =
        static_cast<std::size_t>(static_cast<const char*>(found) - src) - search.place;
    if (at % 2 == 0 && std::memcmp(src + at, search.unitBytes, search.size) == 0) {
      cursor = Append(cursor, src + last, at - last);
      cursor = Append(cursor, search.replacement, search.replaced);
      last = at + search.size;
      from = last;
    } else {
      from = at + 2 - at % 2;
    }
  }
  cursor = Append(cursor, src + last, n - last);
  return static_cast<std::size_t>(cursor - out);
}

}  // namespace fast

void ReplaceUtf16(std::string_view text, Direction direction, bool bigEndian, std::string& result,
                  FastKernel kernel) {
  const bool toTab = direction == Direction::DashesToTab;
  const std::size_t n = text.size();
  // At most four times the text, when every unit is a TAB: storage that
  // large costs only the pages written (and the command line's result
  // strings go round, keeping theirs), where a count for an exact bound
  // would cost a pass over the text. The vector kernel writes whole blocks
  // of 16 bytes up to one past the end.
  const std::size_t bound = toTab ? n : 4 * n;

  result.clear();
  if (n == 0) {
    return;
  }
  result.resize_and_overwrite(bound + 16, [&](char* out, std::size_t) {
    switch (kernel) {
#if DASHTAB_X86_KERNELS
      case FastKernel::Wide:
      case FastKernel::Avx2:
      case FastKernel::Sse2:
        return fast::Sse2ReplaceUtf16(text, toTab, bigEndian, out, fast::Sse2HasByteShuffle());
      case FastKernel::Sse2WithoutShuffle:
        return fast::Sse2ReplaceUtf16(text, toTab, bigEndian, out, false);
#endif
      default:
        return fast::PlainReplaceUtf16(text, toTab, bigEndian, out);
    }
  });
}

void ReplaceUtf16(std::string_view text, Direction direction, bool bigEndian, std::string& result) {
  ReplaceUtf16(text, direction, bigEndian, result, BestFastKernel());
}

}  // namespace dashtab
