// A job's progress on the window's taskbar button, where the system shows
// one (Windows 7 and later); elsewhere nothing.
#pragma once

#include <windows.h>

#include <cstddef>

#include "platform/windows/com.h"

struct ITaskbarList3;

namespace dashtab::app {

// Lives on one thread, the one that shows the progress; the button shows
// no progress again once it is gone.
class TaskbarProgress {
 public:
  explicit TaskbarProgress(HWND window);
  ~TaskbarProgress();
  TaskbarProgress(const TaskbarProgress&) = delete;
  TaskbarProgress& operator=(const TaskbarProgress&) = delete;

  void Show(std::size_t done, std::size_t total);

 private:
  HWND window_;
  win::ComApartment apartment_;
  // Made at run time through COM, so that nothing newer than Windows 7 is
  // imported and an older system simply has none.
  win::ComPtr<ITaskbarList3> taskbar_;
};

}  // namespace dashtab::app
