/*
 * Copies a path's user.* extended attributes onto an open descriptor, on Linux only. It asks each
 * size first, then reads into a buffer of that size. Any attribute that fails to list, read or set
 * is skipped.
 */
#include "platform/posix/attributes.h"

#include <sys/types.h>
#ifdef __linux__
#include <sys/xattr.h>
#endif

#include <vector>

namespace dashtab::posix {

void CopyUserAttributes(const std::string& from, int to) {
#ifdef __linux__
  // A call with no buffer returns the size the name list needs.
  const ssize_t listed = ::listxattr(from.c_str(), nullptr, 0);
  if (listed <= 0) {
    return;
  }
  std::vector<char> names(static_cast<std::size_t>(listed));
  const ssize_t got = ::listxattr(from.c_str(), names.data(), names.size());
  std::vector<char> value;
  // The list holds names, each ending in a NUL. A failed second listing (got <= 0) ends the loop
  // at once.
  for (std::size_t at = 0; got > 0 && at < static_cast<std::size_t>(got);) {
    const std::string name(names.data() + at);
    // Steps past the name and its NUL, e.g. 9 bytes for "user.tag".
    at += name.size() + 1;
    if (!name.starts_with("user.")) {
      continue;
    }
    const ssize_t size = ::getxattr(from.c_str(), name.c_str(), nullptr, 0);
    if (size < 0) {
      continue;
    }
    value.resize(static_cast<std::size_t>(size));
    const ssize_t read = ::getxattr(from.c_str(), name.c_str(), value.data(), value.size());
    if (read >= 0) {
      (void)::fsetxattr(to, name.c_str(), value.data(), static_cast<std::size_t>(read), 0);
    }
  }
#else
  (void)from;
  (void)to;
#endif
}
}  // namespace dashtab::posix
