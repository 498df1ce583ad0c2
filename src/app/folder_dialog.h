// The system's folder picker, for the folder that takes several converted
// files: the Vista-style file dialog in folder mode, where a path can also
// be typed.
#pragma once

#include <windows.h>

#include <optional>

#include "core/text.h"

namespace dashtab::app {

// Shows the picker modal over `owner` with `title`; the chosen folder's
// full path, or nothing when the user cancelled or no picker could be
// shown. Runs on the owner's thread.
std::optional<Text> ChooseFolder(HWND owner, const Text& title);

}  // namespace dashtab::app
