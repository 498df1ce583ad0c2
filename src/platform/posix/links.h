// Where a path leads through its symbolic links, and the names of the
// process's own descriptors (/dev/stdout, /dev/fd/N).
#pragma once

#include <optional>
#include <string>

namespace dashtab::posix {

// The folder a path is in: "." for a bare name, "/" for the root's files.
std::string FolderOf(const std::string& path);
// The name a path has in that folder: what follows its last slash.
std::string NameOf(const std::string& path);

// Where a path leads through its symbolic links: a descriptor of this
// process, or the path of a file that need not exist yet, so that a link
// whose target is missing leads to the file it would create, as a shell's
// ">" does. The link itself is never replaced.
struct Destination {
  std::optional<int> descriptor;
  std::string path;
};
Destination FollowLinks(std::string path);

}  // namespace dashtab::posix
