// The extended attributes a replaced file keeps.
#pragma once

#include <string>

namespace dashtab::posix {

// The target's extended attributes in the user's namespace (user.*), given
// to the new file: a tag set by the user or a program stays with the file.
// Others (security.*, trusted.*) are the system's or need privileges. A
// file system without them has nothing to copy; an attribute that will not
// go across is left behind, as the owner is for an ordinary user.
void CopyUserAttributes(const std::string& from, int to);

}  // namespace dashtab::posix
