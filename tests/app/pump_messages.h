// Runs a MainWindow's messages in the test's own thread, as the program's
// loop does, until a condition holds; every wait is bounded.
#pragma once

#include <windows.h>

#include <chrono>

#include "app/main_window.h"

namespace dashtab::app {

// Runs the window's messages until `done` holds; false after `timeout`.
template <class Done>
bool PumpUntil(MainWindow& window, Done done,
               std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (!window.PreTranslateMessage(msg)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  return true;
}

}  // namespace dashtab::app
