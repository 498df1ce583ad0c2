// A Windows error code as the program's FileStatus, shared by the whole-file
// operations and the streaming ones, so that both describe a failure alike.
#pragma once

#include <windows.h>

#include <string>

#include "core/stream.h"

namespace dashtab::win {

// `path` is the file the failed call named (empty when it named none): the
// system says "access denied" for a folder opened as a file, and "invalid
// name" or "not found" for a pattern, so the path is looked at again.
FileStatus StatusFromError(DWORD error, const std::wstring& path, bool writing);

}  // namespace dashtab::win
