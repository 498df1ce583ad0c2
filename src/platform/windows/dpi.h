// The screen resolution the window lays itself out for. Windows 10 1607
// and later tell each window the resolution of its own screen; older
// systems draw every window at the system's one, read off the screen.
#pragma once

#include <windows.h>

namespace dashtab::win {

// The resolution of the primary screen when the program started.
int SystemDpi();
// The resolution of the screen the window stands on, where the system
// tells it; the system's otherwise.
int WindowDpi(HWND window);

// For tests: takes the way of a system without the per-monitor functions
// (true) or back to what the system offers (false).
void UseOnlySystemDpi(bool only);

}  // namespace dashtab::win
