// Why a file could not be read or written, in the command line's words.
#pragma once

#include <string>

#include "core/stream.h"

namespace dashtab::cli {

// The reason in a few English words, for "cannot read 'x': <reason>".
std::string DescribeFileStatus(const FileStatus& status);

}  // namespace dashtab::cli
