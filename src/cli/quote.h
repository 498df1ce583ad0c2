// File names in messages and on the progress line. A name is the user's
// data and may hold anything a file system allows, newlines and terminal
// escapes included; a message must stay one line and never drive the
// terminal.
#pragma once

#include <string>
#include <string_view>

namespace dashtab::cli {

// The name in single quotes, as a shell would read it back: printable text
// stays as it is (UTF-8 included), a quote becomes '\'', and every control
// character, C1 control or byte that is not UTF-8 is written outside the
// quotes as $'\n', $'\t' or an octal escape such as $'\033'.
//   a.txt -> 'a.txt'    a<LF>b -> 'a'$'\n''b'    it's -> 'it'\''s'
std::string QuoteName(std::string_view name);

}  // namespace dashtab::cli
