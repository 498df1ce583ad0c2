#include "platform/windows/dpi.h"

#include <atomic>

#include "platform/windows/handle.h"

namespace dashtab::win {
namespace {

using GetDpiForSystemFunction = UINT(WINAPI*)();
using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);

// The per-monitor functions, looked up once: importing them would keep the
// program from starting on a system without them.
struct PerMonitorFunctions {
  GetDpiForSystemFunction for_system = nullptr;
  GetDpiForWindowFunction for_window = nullptr;
};

const PerMonitorFunctions& LookUpPerMonitorFunctions() {
  static const PerMonitorFunctions functions = [] {
    PerMonitorFunctions found;
    // user32 is loaded for as long as the program runs: nothing to free.
    if (HMODULE user32 = GetModuleHandleW(L"user32.dll")) {
      found.for_system = reinterpret_cast<GetDpiForSystemFunction>(
          reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForSystem")));
      found.for_window = reinterpret_cast<GetDpiForWindowFunction>(
          reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForWindow")));
    }
    return found;
  }();
  return functions;
}

std::atomic<bool> g_only_system_dpi{false};

const PerMonitorFunctions& PerMonitor() {
  static const PerMonitorFunctions none;
  return g_only_system_dpi.load() ? none : LookUpPerMonitorFunctions();
}

// The screen's device context, handed back to the system when done.
using ScreenContext = UniqueHandle<HDC, [](HDC dc) { ReleaseDC(nullptr, dc); }, 0>;

int ScreenDpi() {
  const ScreenContext screen(GetDC(nullptr));
  const int dpi = screen ? GetDeviceCaps(screen.get(), LOGPIXELSY) : 0;
  return dpi > 0 ? dpi : USER_DEFAULT_SCREEN_DPI;
}

}  // namespace

int SystemDpi() {
  if (const auto for_system = PerMonitor().for_system) {
    return static_cast<int>(for_system());
  }
  return ScreenDpi();
}

int WindowDpi(HWND window) {
  if (const auto for_window = PerMonitor().for_window) {
    if (const UINT dpi = for_window(window); dpi > 0) {
      return static_cast<int>(dpi);
    }
  }
  return SystemDpi();
}

void UseOnlySystemDpi(bool only) {
  g_only_system_dpi.store(only);
}

}  // namespace dashtab::win
