#include "platform/posix/links.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <vector>

namespace dashtab::posix {
namespace {

// The descriptor that a path names when it is one of /dev/stdin,
// /dev/stdout, /dev/stderr, /dev/fd/N or /proc/self/fd/N (or this
// process's number in place of "self"). Their links lead to the file that
// the descriptor has open, but the descriptor is meant: a file moved over
// that file would take the place of, say, the log that standard output
// appends to.
std::optional<int> NamedDescriptor(const std::string& path) {
  std::error_code error;
  const std::string name = std::filesystem::absolute(path, error).lexically_normal().string();
  if (error) {
    return std::nullopt;
  }
  const std::string streams[] = {"/dev/stdin", "/dev/stdout", "/dev/stderr"};
  for (int fd = 0; fd < 3; ++fd) {
    if (name == streams[fd]) {
      return fd;
    }
  }
  const std::string folders[] = {"/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/",
                                 "/proc/" + std::to_string(::getpid()) + "/fd/"};
  for (const std::string& folder : folders) {
    if (name.starts_with(folder) && name.size() > folder.size()) {
      int fd = -1;
      const char* const end = name.data() + name.size();
      const auto [last, failed] = std::from_chars(name.data() + folder.size(), end, fd);
      if (failed == std::errc() && last == end) {
        return fd;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

Destination FollowLinks(std::string path) {
  // As many links as the system follows before it gives up (ELOOP).
  for (int step = 0; step < 40; ++step) {
    // Those names are links (or name nothing), never a plain file or a
    // folder: most paths need no look at the current folder.
    struct stat info;
    const bool found = ::lstat(path.c_str(), &info) == 0;
    if (!found || S_ISLNK(info.st_mode)) {
      if (const std::optional<int> fd = NamedDescriptor(path)) {
        return {fd, path};
      }
    }
    if (!found || !S_ISLNK(info.st_mode)) {
      break;
    }
    std::vector<char> link(static_cast<std::size_t>(std::max<off_t>(info.st_size, 255)) + 1);
    const ssize_t length = ::readlink(path.c_str(), link.data(), link.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= link.size()) {
      break;
    }
    const std::string target(link.data(), static_cast<std::size_t>(length));
    // A relative link is relative to its own folder, taken as spelt so that
    // the system resolves a ".." after a linked folder.
    path = target.front() == '/' ? target : FolderOf(path) + "/" + target;
  }
  return {std::nullopt, path};
}
}  // namespace dashtab::posix
