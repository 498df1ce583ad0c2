// MainWindow at its edges, in the test's own process: the first show
// command, the focus cues that Tab brings out, the layout and font at other
// screen resolutions, and requests that do not come from the window's own
// reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "app/main_window.h"
#include "platform/windows/dpi.h"
#include "pump_messages.h"
#include "support/main_window_layout.h"
#include "window_driver.h"

namespace dashtab::app {
namespace {

using testing::kMainWindowChildren;
using testing::kMainWindowHeight;
using testing::kMainWindowWidth;

TEST(FirstShowCommandTest, NeverMaximisedMinimisedStaysMinimised) {
  const std::pair<int, int> cases[] = {
      {SW_SHOWNORMAL, SW_SHOWNORMAL},     {SW_SHOWDEFAULT, SW_SHOWNORMAL},
      {SW_SHOWMAXIMIZED, SW_SHOWNORMAL},  {SW_MAXIMIZE, SW_SHOWNORMAL},
      {SW_HIDE, SW_SHOWNORMAL},           {SW_SHOW, SW_SHOWNORMAL},
      {SW_SHOWNOACTIVATE, SW_SHOWNORMAL}, {SW_SHOWNA, SW_SHOWNORMAL},
      {SW_RESTORE, SW_SHOWNORMAL},        {SW_SHOWMINIMIZED, SW_SHOWMINIMIZED},
      {SW_MINIMIZE, SW_MINIMIZE},         {SW_SHOWMINNOACTIVE, SW_SHOWMINNOACTIVE},
      {SW_FORCEMINIMIZE, SW_MINIMIZE},    {1234, SW_SHOWNORMAL},
  };
  for (const auto& [requested, shown] : cases) {
    EXPECT_EQ(FirstShowCommand(requested), shown) << "requested " << requested;
  }
}

class MainWindowEdgesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(window_.LoadWindow());
    SetForegroundWindow(window_.hwnd());
    ASSERT_TRUE(PumpUntil(window_, [] { return GetFocus() != nullptr; }));
  }

  HWND Handle(Control control) const { return window_.ControlHandle(control); }

  MainWindow window_;
};

// The messages that the window's thread delivers to its window procedures,
// recorded while a hook lives.
class DeliveredMessages {
 public:
  DeliveredMessages() {
    current_ = this;
    hook_ = SetWindowsHookExW(WH_CALLWNDPROC, &Record, nullptr, GetCurrentThreadId());
  }
  ~DeliveredMessages() {
    UnhookWindowsHookEx(hook_);
    current_ = nullptr;
  }
  DeliveredMessages(const DeliveredMessages&) = delete;
  DeliveredMessages& operator=(const DeliveredMessages&) = delete;

  bool hooked() const { return hook_ != nullptr; }
  const std::vector<CWPSTRUCT>& messages() const { return messages_; }
  void clear() { messages_.clear(); }

 private:
  static LRESULT CALLBACK Record(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HC_ACTION && current_ != nullptr) {
      current_->messages_.push_back(*reinterpret_cast<const CWPSTRUCT*>(lparam));
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
  }

  static inline DeliveredMessages* current_ = nullptr;
  HHOOK hook_ = nullptr;
  std::vector<CWPSTRUCT> messages_;
};

// With focus cues hidden until the keyboard is used (a setting of the
// system), Tab and Shift+Tab bring them out before the focus arrives, as
// the dialog manager does in a dialog box.
TEST_F(MainWindowEdgesTest, TabAndShiftTabShowTheFocusCues) {
  DeliveredMessages delivered;
  ASSERT_TRUE(delivered.hooked());
  for (bool shift : {false, true}) {
    SCOPED_TRACE(shift ? "Shift+Tab" : "Tab");
    delivered.clear();
    HWND before = GetFocus();
    INPUT keys[4] = {};
    int count = 0;
    for (auto [key, up] :
         {std::pair{VK_SHIFT, false}, {VK_TAB, false}, {VK_TAB, true}, {VK_SHIFT, true}}) {
      if (key == VK_SHIFT && !shift) {
        continue;
      }
      keys[count].type = INPUT_KEYBOARD;
      keys[count].ki.wVk = static_cast<WORD>(key);
      keys[count].ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
      ++count;
    }
    SendInput(count, keys, sizeof(INPUT));
    ASSERT_TRUE(PumpUntil(window_, [&] { return GetFocus() != before; }));

    const auto& messages = delivered.messages();
    auto is_cue_shown = [&](const CWPSTRUCT& m) {
      return m.hwnd == window_.hwnd() && m.message == WM_CHANGEUISTATE &&
             m.wParam == MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS);
    };
    auto is_focus_arriving = [&](const CWPSTRUCT& m) {
      return m.hwnd == GetFocus() && m.message == WM_SETFOCUS;
    };
    const auto cues = std::find_if(messages.begin(), messages.end(), is_cue_shown);
    const auto focus = std::find_if(messages.begin(), messages.end(), is_focus_arriving);
    EXPECT_NE(cues, messages.end()) << "no focus cues asked for";
    EXPECT_LT(cues, focus) << "the cues come after the focus";
  }
}

LONG FontHeight(HWND window) {
  LOGFONTA look{};
  GetObjectA(reinterpret_cast<HFONT>(SendMessageA(window, WM_GETFONT, 0, 0)), sizeof(look), &look);
  return look.lfHeight;
}

// The window where the system tells each window its screen's resolution
// (Windows 10 1607 on), and where it does not (Windows 7 to 10 1511): there
// the system's resolution, read off the screen, gives the same layout.
class ResolutionTest : public MainWindowEdgesTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    per_monitor_system_dpi_ = win::SystemDpi();
    win::UseOnlySystemDpi(GetParam());
    MainWindowEdgesTest::SetUp();
  }
  void TearDown() override { win::UseOnlySystemDpi(false); }

  int per_monitor_system_dpi_ = 0;
};

INSTANTIATE_TEST_SUITE_P(System, ResolutionTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Older" : "PerMonitor"; });

// Moved to a screen of another resolution, the window scales every place,
// size and the font from their sizes at 96 pixels per inch, and comes back
// to exactly those at the system's own.
TEST_P(ResolutionTest, LayoutAndFontFollowTheResolution) {
  const int system_dpi = dashtab::win::SystemDpi();
  ASSERT_EQ(system_dpi, per_monitor_system_dpi_);
  ASSERT_EQ(window_.dpi(), system_dpi);
  HFONT stock = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  LOGFONTA stock_look{};
  GetObjectA(stock, sizeof(stock_look), &stock_look);

  for (int dpi : {144, 120, 192, system_dpi}) {
    SCOPED_TRACE(dpi);
    auto scale = [dpi](LONG pixels) { return MulDiv(pixels, dpi, MainWindow::kDesignDpi); };
    RECT suggested{100, 50, 100 + scale(kMainWindowWidth), 50 + scale(kMainWindowHeight)};
    SendMessageA(window_.hwnd(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                 reinterpret_cast<LPARAM>(&suggested));
    EXPECT_EQ(window_.dpi(), dpi);
    RECT outer{};
    GetWindowRect(window_.hwnd(), &outer);
    EXPECT_EQ(outer.left, 100);
    EXPECT_EQ(outer.top, 50);
    EXPECT_EQ(outer.right - outer.left, scale(kMainWindowWidth));
    EXPECT_EQ(outer.bottom - outer.top, scale(kMainWindowHeight));

    HWND child = GetWindow(window_.hwnd(), GW_CHILD);
    for (const auto& at96 : kMainWindowChildren) {
      ASSERT_NE(child, nullptr);
      const RECT place = e2e::RectInClient(child, window_.hwnd());
      EXPECT_EQ(place.left, scale(at96.left));
      EXPECT_EQ(place.top, scale(at96.top));
      EXPECT_EQ(place.right, scale(at96.right()));
      EXPECT_EQ(place.bottom, scale(at96.bottom()));
      EXPECT_EQ(FontHeight(child), MulDiv(stock_look.lfHeight, dpi, system_dpi));
      if (dpi == system_dpi) {
        EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageA(child, WM_GETFONT, 0, 0)), stock);
      }
      child = GetWindow(child, GW_HWNDNEXT);
    }
  }
}

// Only the window's own reads run: a request message without the window's
// token, or a message in the WM_APP range that points at a function, from
// another thread or its own, does nothing, and the reads still work.
TEST_F(MainWindowEdgesTest, RequestsThatAreNotTheWindowsOwnAreIgnored) {
  window_.WriteProperty(Control::编辑框1, TextProperty::Text, "D:\\源文件.txt");
  std::atomic<int> ran = 0;
  const std::function<void()> action = [&] { ++ran; };
  const LPARAM pointer = reinterpret_cast<LPARAM>(&action);
  const UINT request = RegisterWindowMessageA(kRequestMessageName);
  ASSERT_NE(request, 0u);
  const UINT messages[] = {WM_APP, WM_APP + 1, WM_APP + 2, WM_APP + 3, request};
  const WPARAM tokens[] = {0, 1, 0x5eed, ~WPARAM{0}};
  auto send_all = [&] {
    for (UINT message : messages) {
      for (WPARAM token : tokens) {
        SendMessageA(window_.hwnd(), message, token, pointer);
        PostMessageA(window_.hwnd(), message, token, pointer);
      }
    }
  };

  send_all();
  Text path;
  std::atomic<bool> done = false;
  std::thread other([&] {
    send_all();
    path = window_.ReadProperty(Control::编辑框1, TextProperty::Text);
    done = true;
  });
  const bool served = PumpUntil(window_, [&] { return done.load(); });
  other.join();
  ASSERT_TRUE(served);
  // The posted ones too.
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    DispatchMessageW(&msg);
  }
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(path, Text("D:\\源文件.txt"));
}

}  // namespace
}  // namespace dashtab::app
