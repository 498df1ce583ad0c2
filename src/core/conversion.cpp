#include "core/conversion.h"

#include <algorithm>
#include <cstring>

#include "core/replace.h"
#include "core/replace_fast.h"
#include "core/replace_utf16.h"

namespace dashtab {

Direction DirectionFromSelection(int selection) {
  return selection == 0 ? Direction::DashesToTab : Direction::TabToDashes;
}

Text ConvertText(const Text& source, Direction direction) {
  const Text tab = CharFromCode(9);
  const Text dashes = "----";
  if (direction == Direction::DashesToTab) {
    return ReplaceSubtext(source, dashes, tab);
  }
  return ReplaceSubtext(source, tab, dashes);
}

ByteSet ConvertBytes(ByteSet source, Direction direction) {
  return TextToBytes(ConvertText(BytesToText(std::move(source)), direction));
}

namespace {

// The code units of a text: bytes, or 16-bit units in either byte order.
class Units {
 public:
  Units(std::string_view text, Encoding encoding)
      : text_(text),
        size_(UnitBytes(encoding)),
        bigEndian_(encoding == Encoding::kUtf16Be),
        doubleByte_(encoding == Encoding::kDbcs) {}

  std::size_t size() const { return size_; }
  // The end of the last whole unit.
  std::size_t end() const { return text_.size() - text_.size() % size_; }

  // The unit that begins at byte p.
  unsigned At(std::size_t p) const {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text_[i]); };
    if (size_ == 1) {
      return byte(p);
    }
    return bigEndian_ ? byte(p) << 8 | byte(p + 1) : byte(p + 1) << 8 | byte(p);
  }

  bool IsDash(std::size_t p) const { return At(p) == '-'; }
  bool IsLead(std::size_t p) const { return doubleByte_ && At(p) >= 0x80; }

 private:
  std::string_view text_;
  std::size_t size_;
  bool bigEndian_;
  bool doubleByte_;
};

// A cut needs only the unit before it: when that is not a lead byte it is a
// character of its own or the trail byte of one, so the cut starts a
// character either way, and the scan's end of a piece (copying the last
// units that are too few for a match) never meets a lone lead byte. A match
// across the cut would have to end the first piece with part of the search
// text; the only such part of "----" is a '-', and a TAB has none.
bool IsSafeCut(const Units& units, std::size_t p, Direction direction) {
  const std::size_t before = p - units.size();
  return !units.IsLead(before) && !(direction == Direction::DashesToTab && units.IsDash(before));
}

// The replacements that made a converted piece of `in` bytes `out` bytes
// long, read off its two sizes where it is converted: each takes 3 units
// off (dashes into a TAB) or adds 3 (a TAB into dashes). Turning TABs into
// dashes, the double-byte rule also drops a lone lead byte that ends the
// text, 1 byte, which a replacement's 3 units round away.
std::uint64_t ReplacementsMade(std::size_t in, std::size_t out, Direction direction,
                               Encoding encoding) {
  const std::size_t change = 3 * UnitBytes(encoding);
  return direction == Direction::DashesToTab ? (in - out) / change : (out + 1 - in) / change;
}

}  // namespace

// After the last cut that the unit before allows come only lead bytes and,
// turning dashes into tabs, hyphens: a file may hold megabytes of them. The
// scan itself goes through them from that cut, a character or a match at a
// time; each place it reaches is a cut too, since the scan carries nothing
// from one place to the next, as long as the step that reached it was
// decided by units before the end.
std::size_t SafeCutPoint(std::string_view text, Direction direction, Encoding encoding) {
  const Units units(text, encoding);
  const std::size_t u = units.size();
  const std::size_t n = units.end();
  std::size_t cut = n;
  while (cut > 0 && !IsSafeCut(units, cut, direction)) {
    cut -= u;
  }
  for (std::size_t pos = cut; pos < n; cut = pos) {
    if (units.IsDash(pos)) {
      // Fewer than four dashes decide too, when another unit follows them.
      std::size_t dashes = 1;
      while (dashes < 4 && pos + dashes * u < n && units.IsDash(pos + dashes * u)) {
        ++dashes;
      }
      if (dashes < 4 && pos + dashes * u == n) {
        break;
      }
      pos += (dashes == 4 ? 4 : 1) * u;
    } else {
      if (n - pos < 2) {
        break;
      }
      pos += 2;
    }
  }
  return cut;
}

char* ChunkedConversion::Room(std::size_t most) {
  if (capacity_ - held_ < most) {
    // Fewer than 4 bytes are ever held back, so this is for the first call
    // and for pieces larger than before.
    const std::size_t capacity = std::max(held_ + most, 2 * capacity_);
    auto bigger = std::make_unique_for_overwrite<char[]>(capacity);
    if (held_ > 0) {
      std::memcpy(bigger.get(), pending_.get(), held_);
    }
    pending_ = std::move(bigger);
    capacity_ = capacity;
  }
  return pending_.get() + held_;
}

void ChunkedConversion::Added(std::size_t got, std::string& converted) {
  if (zeroAt_) {
    // The text has ended: what follows is no part of it.
    converted.clear();
    return;
  }
  std::size_t fresh = held_;
  held_ += got;
  if (encoding_ == Encoding::kAuto) {
    fresh = plain_;
    Decide(false);
  }
  if (encoding_ == Encoding::kDbcs) {
    EndAtZero(fresh);
  }
  // Undecided, only the plain bytes are converted, by any rule alike.
  const std::size_t ready = encoding_ == Encoding::kAuto ? plain_ : held_;
  const std::size_t cut = SafeCutPoint(std::string_view(pending_.get(), ready), direction_,
                                       encoding_ == Encoding::kAuto ? Encoding::kUtf8 : encoding_);
  if (cut == 0) {
    converted.clear();
  } else {
    Convert(cut, converted);
  }
}

void ChunkedConversion::Add(std::string_view bytes, std::string& converted) {
  bytes.copy(Room(bytes.size()), bytes.size());
  Added(bytes.size(), converted);
}

void ChunkedConversion::Finish(std::string& converted) {
  if (encoding_ == Encoding::kAuto) {
    const std::size_t fresh = plain_;
    Decide(true);
    if (encoding_ == Encoding::kDbcs) {
      EndAtZero(fresh);
    }
  }
  Convert(held_, converted);
}

void ChunkedConversion::Decide(bool atEnd) {
  plain_ += LeadingAscii(std::string_view(pending_.get() + plain_, held_ - plain_));
  if (plain_ == held_) {
    return;
  }
  if (pending_[plain_] == 0) {
    encoding_ = Encoding::kDbcs;
    return;
  }
  const std::size_t after = held_ - plain_;
  if (after < kDecisionStretch && !atEnd) {
    return;
  }
  encoding_ =
      DecideEncoding(std::string_view(pending_.get() + plain_, std::min(after, kDecisionStretch)),
                     passed_ + plain_ == 0, after < kDecisionStretch);
}

void ChunkedConversion::EndAtZero(std::size_t from) {
  const void* zero = std::memchr(pending_.get() + from, 0, held_ - from);
  if (zero != nullptr) {
    held_ = static_cast<std::size_t>(static_cast<const char*>(zero) - pending_.get());
    zeroAt_ = passed_ + held_;
  }
}

// The search texts are those of the fast path, which ConvertText takes for
// them too; calling it on the piece where it lies saves making a Text of it.
void ChunkedConversion::Convert(std::size_t length, std::string& converted) {
  const std::string_view piece(pending_.get(), length);
  const bool toTab = direction_ == Direction::DashesToTab;
  if (piece.empty()) {
    converted.clear();
  } else if (encoding_ == Encoding::kUtf16Le || encoding_ == Encoding::kUtf16Be) {
    ReplaceUtf16(piece, direction_, encoding_ == Encoding::kUtf16Be, converted);
  } else {
    // Undecided, the piece holds plain bytes only, which every rule takes alike.
    const ByteRule rule =
        encoding_ == Encoding::kDbcs ? ByteRule::kDoubleByte : ByteRule::kSingleByte;
    ReplaceAllFast(piece, toTab ? "----" : "\t", toTab ? "\t" : "----", converted, rule);
  }
  replacements_ += ReplacementsMade(length, converted.size(), direction_, encoding_);
  held_ -= length;
  plain_ -= std::min(plain_, length);
  passed_ += length;
  if (held_ > 0) {
    std::memmove(pending_.get(), pending_.get() + length, held_);
  }
}

}  // namespace dashtab
