#include "cli/quote.h"

#include <cstddef>

#include "core/encoding.h"

namespace dashtab::cli {
namespace {

// The length of the printable character at the start of `rest`, or 0 when
// it starts with a control character, a C1 control or a byte that is not
// well-formed UTF-8 (such a byte is escaped on its own).
std::size_t PrintableLength(std::string_view rest) {
  const auto lead = static_cast<unsigned char>(rest[0]);
  if (lead < 0x80) {
    return lead >= 0x20 && lead != 0x7F ? 1 : 0;
  }
  const Utf8Character character = ReadUtf8Character(rest);
  if (character.length == 0 || character.cut) {
    return 0;
  }
  // U+0080 to U+009F, the C1 controls, are C2 80 to C2 9F.
  const bool c1Control = lead == 0xC2 && static_cast<unsigned char>(rest[1]) <= 0x9F;
  return c1Control ? 0 : character.length;
}

void AppendEscape(std::string& quoted, unsigned char byte) {
  switch (byte) {
    case '\a':
      quoted += "\\a";
      return;
    case '\b':
      quoted += "\\b";
      return;
    case '\f':
      quoted += "\\f";
      return;
    case '\n':
      quoted += "\\n";
      return;
    case '\r':
      quoted += "\\r";
      return;
    case '\t':
      quoted += "\\t";
      return;
    case '\v':
      quoted += "\\v";
      return;
    default:
      quoted += '\\';
      quoted += static_cast<char>('0' + (byte >> 6));
      quoted += static_cast<char>('0' + (byte >> 3 & 7));
      quoted += static_cast<char>('0' + (byte & 7));
  }
}

}  // namespace

std::string QuoteName(std::string_view name) {
  enum class Part { kNone, kQuoted, kEscaped };
  std::string quoted;
  Part part = Part::kNone;
  const auto enter = [&](Part next) {
    if (next == part) {
      return;
    }
    if (part != Part::kNone) {
      quoted += '\'';
    }
    if (next == Part::kQuoted) {
      quoted += '\'';
    } else if (next == Part::kEscaped) {
      quoted += "$'";
    }
    part = next;
  };
  while (!name.empty()) {
    const unsigned char byte = static_cast<unsigned char>(name.front());
    if (byte == '\'') {
      // A quote cannot stand inside single quotes: it goes between them.
      enter(Part::kNone);
      quoted += "\\'";
      name.remove_prefix(1);
    } else if (const std::size_t length = PrintableLength(name); length != 0) {
      enter(Part::kQuoted);
      quoted.append(name.substr(0, length));
      name.remove_prefix(length);
    } else {
      enter(Part::kEscaped);
      AppendEscape(quoted, byte);
      name.remove_prefix(1);
    }
  }
  if (quoted.empty()) {
    return "''";
  }
  enter(Part::kNone);
  return quoted;
}

}  // namespace dashtab::cli
