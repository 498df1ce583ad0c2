// The path field's list of several files: full paths, each in double
// quotes, separated by a space, as the system's open dialog shows several
// chosen names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dashtab::app {

// The paths that the field's text names. Text without a double quote is
// one path exactly as typed, spaces and all: the single-file case. With
// quotes, each quoted part is a path, and so is each run of other text
// between them up to a space. An empty text names none.
std::vector<std::string> ParsePathList(std::string_view text);

// The paths as the field shows them: one path bare, as a single file has
// always been shown, several each in quotes with a space between.
std::string FormatPathList(const std::vector<std::string>& paths);

}  // namespace dashtab::app
