#include "cli/quote.h"

#include <cstddef>

namespace dashtab::cli {
namespace {

// The length of the printable character at the start of `rest`, or 0 when
// it starts with a control character, a C1 control or a byte that is not
// well-formed UTF-8 (such a byte is escaped on its own).
std::size_t PrintableLength(std::string_view rest) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(rest[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) {
    return lead >= 0x20 && lead != 0x7F ? 1 : 0;
  }
  std::size_t length = 0;
  char32_t code = 0;
  char32_t least = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = lead & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  if (rest.size() < length) {
    return 0;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) {
      return 0;
    }
    code = code << 6 | (byte(i) & 0x3F);
  }
  const bool overlong = code < least;
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  const bool c1Control = code >= 0x80 && code <= 0x9F;
  return overlong || surrogate || code > 0x10FFFF || c1Control ? 0 : length;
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
