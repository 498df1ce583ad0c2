// MainWindow opened in the test's own process: its layout, keyboard order,
// and ReadProperty served across threads, modal loops included.
#include "app/main_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "pump_messages.h"
#include "support/main_window_layout.h"
#include "window_driver.h"

namespace dashtab::app {
namespace {

using namespace std::chrono_literals;
using e2e::PressKey;
using testing::kMainWindowChildren;
using testing::kMainWindowHeight;
using testing::kMainWindowWidth;

// Read through the W functions: what the window shows, whatever the code page.
std::string WindowText(HWND window) {
  // The buffer gets one character more than the reported length, for the terminator GetWindowTextW
  // writes. It is then cut to the count actually copied, so an empty caption gives an empty
  // string.
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), int(text.size()))));
  return win::Utf8FromWide(text);
}

// Read through the A function into a zeroed 64-byte buffer. The class names compared here are
// short ASCII names, and a failed call leaves an empty string.
std::string ClassName(HWND window) {
  char name[64] = {};
  GetClassNameA(window, name, sizeof(name));
  return name;
}

// SetUp shows the window, makes it the foreground window and runs its messages until some control
// holds the focus. Every test then starts with keyboard input going to this window, and the tests
// below rely on 按钮1 having that first focus.
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(window_.LoadWindow());
    SetForegroundWindow(window_.hwnd());
    // The focus is handed out while activation messages are handled, so they must be pumped here
    // before any test reads GetFocus.
    ASSERT_TRUE(PumpUntil(window_, [&] { return GetFocus() != nullptr; }));
  }

  HWND Handle(Control control) const { return window_.ControlHandle(control); }

  // Declared before window_, so both counters are initialised before the event lambdas that write
  // them can run.
  bool destroyed_ = false;
  int start_clicks_ = 0;
  MainWindow window_{MainWindowEvents{
      .choose_file_clicked = {},
      .start_clicked = [this](MainWindow&) { ++start_clicks_; },
      .destroyed = [this] { destroyed_ = true; },
  }};
};

TEST_F(MainWindowTest, WindowIsCentredFixedAndCaptioned) {
  HWND hwnd = window_.hwnd();
  EXPECT_EQ(WindowText(hwnd), "----转为制表符");
  RECT outer{};
  GetWindowRect(hwnd, &outer);
  EXPECT_EQ(outer.right - outer.left, kMainWindowWidth);
  EXPECT_EQ(outer.bottom - outer.top, kMainWindowHeight);
  // Centring uses integer division. For example, a 1024-pixel-wide screen and a 400-pixel-wide
  // window give a left edge of 312.
  EXPECT_EQ(outer.left, (GetSystemMetrics(SM_CXSCREEN) - kMainWindowWidth) / 2);
  EXPECT_EQ(outer.top, (GetSystemMetrics(SM_CYSCREEN) - kMainWindowHeight) / 2);

  const LONG_PTR style = GetWindowLongPtrA(hwnd, GWL_STYLE);
  EXPECT_TRUE(style & WS_CAPTION);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_TRUE(style & WS_VISIBLE);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_FALSE(style & WS_THICKFRAME);
  EXPECT_EQ(GetWindow(hwnd, GW_OWNER), nullptr);
  // A class background given as a system colour index must be stored as that index plus one, so
  // the button-face colour shows up as COLOR_BTNFACE + 1.
  EXPECT_EQ(GetClassLongPtrA(hwnd, GCLP_HBRBACKGROUND), COLOR_BTNFACE + 1);
  EXPECT_NE(SendMessageA(hwnd, WM_GETICON, ICON_BIG, 0), 0);
  EXPECT_NE(SendMessageA(hwnd, WM_GETICON, ICON_SMALL, 0), 0);
}

// Walks the children from GW_CHILD along GW_HWNDNEXT, which is z order, and matches them entry by
// entry against kMainWindowChildren. The check after the loop makes sure no child is left over
// beyond the table.
TEST_F(MainWindowTest, ControlsStandInCreationOrderWithTheirLayout) {
  const HFONT gui_font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  HWND child = GetWindow(window_.hwnd(), GW_CHILD);
  for (const auto& e : kMainWindowChildren) {
    SCOPED_TRACE(e.name);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(ClassName(child), e.window_class);
    EXPECT_EQ(WindowText(child), e.text);
    const RECT rect = e2e::RectInClient(child, window_.hwnd());
    EXPECT_EQ(rect.left, e.left);
    EXPECT_EQ(rect.top, e.top);
    EXPECT_EQ(rect.right - rect.left, e.width);
    EXPECT_EQ(rect.bottom - rect.top, e.height);
    // The stock font is one shared handle, so comparing handles shows each child and the window
    // were given exactly DEFAULT_GUI_FONT.
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageA(child, WM_GETFONT, 0, 0)), gui_font);
    child = GetWindow(child, GW_HWNDNEXT);
  }
  EXPECT_EQ(child, nullptr);
  EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageA(window_.hwnd(), WM_GETFONT, 0, 0)), gui_font);

  // Neither button is the default one; the label takes no focus.
  for (Control button : {Control::按钮1, Control::按钮2}) {
    EXPECT_EQ(GetWindowLongPtrA(Handle(button), GWL_STYLE) & BS_TYPEMASK, BS_PUSHBUTTON);
  }
  EXPECT_FALSE(GetWindowLongPtrA(Handle(Control::标签1), GWL_STYLE) & WS_TABSTOP);
  EXPECT_TRUE(GetWindowLongPtrA(Handle(Control::编辑框1), GWL_EXSTYLE) & WS_EX_CLIENTEDGE);
  // The two low style bits hold the combo type: 1 for simple, 2 for drop-down and 3 for a
  // drop-down list. Masking with 3 picks out the type alone.
  EXPECT_EQ(GetWindowLongPtrA(Handle(Control::组合框1), GWL_STYLE) & 3, CBS_DROPDOWNLIST);
}

TEST_F(MainWindowTest, DirectionListHoldsTwoItemsWithTheFirstSelected) {
  HWND combo = Handle(Control::组合框1);
  ASSERT_EQ(SendMessageA(combo, CB_GETCOUNT, 0, 0), 2);
  const char* items[] = {"----转制表符", "制表符转----"};
  for (int i = 0; i < 2; ++i) {
    wchar_t text[64] = {};
    // Read with the W message so the Chinese item text arrives intact; 64 characters hold either
    // item.
    SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
    EXPECT_EQ(win::Utf8FromWide(text), items[i]);
  }
  EXPECT_EQ(window_.ReadProperty(Control::组合框1, IntProperty::CurrentSelection), 0);
}

// 按钮1 appears again at the end of forward to show that Tab wraps around. The Shift+Tab loop then
// starts from index 3 because focus sits on index 4 after the forward steps.
TEST_F(MainWindowTest, TabFollowsTheKeyboardOrderBothWays) {
  const Control forward[] = {Control::按钮1, Control::组合框1, Control::编辑框1, Control::按钮2,
                             Control::按钮1};
  ASSERT_EQ(GetFocus(), Handle(Control::按钮1)) << "the first focus";
  for (int i = 1; i < 5; ++i) {
    // SendInput feeds the foreground thread's input queue, which is why SetUp makes the window
    // foreground. The keys only take effect once PumpUntil runs the messages.
    PressKey(VK_TAB);
    EXPECT_TRUE(PumpUntil(window_, [&] { return GetFocus() == Handle(forward[i]); }))
        << "Tab step " << i;
  }
  for (int i = 3; i >= 0; --i) {
    PressKey(VK_TAB, VK_SHIFT);
    EXPECT_TRUE(PumpUntil(window_, [&] { return GetFocus() == Handle(forward[i]); }))
        << "Shift+Tab step " << i;
  }
}

// Starting from 按钮1, the disabled 组合框1 is passed over, so one Tab lands on 编辑框1.
TEST_F(MainWindowTest, TabSkipsADisabledControl) {
  window_.WriteProperty(Control::组合框1, BoolProperty::Disabled, true);
  PressKey(VK_TAB);
  EXPECT_TRUE(PumpUntil(window_, [&] { return GetFocus() == Handle(Control::编辑框1); }));
}

TEST_F(MainWindowTest, EnterDoesNothingAndEscCloses) {
  PressKey(VK_RETURN);
  // Keys are handled in order: once the Tab after it has moved the focus,
  // the Enter has been handled too.
  PressKey(VK_TAB);
  EXPECT_TRUE(PumpUntil(window_, [&] { return GetFocus() == Handle(Control::组合框1); }));
  EXPECT_EQ(start_clicks_, 0);
  EXPECT_TRUE(IsWindow(window_.hwnd()));

  // Esc is pressed with the focus in the edit box, so the window must close from any control and
  // not just from a button.
  SetFocus(Handle(Control::编辑框1));
  PressKey(VK_ESCAPE);
  EXPECT_TRUE(PumpUntil(window_, [&] { return destroyed_; }));
  EXPECT_FALSE(IsWindow(window_.hwnd()));
}

TEST_F(MainWindowTest, FocusComesBackOnReactivation) {
  SetFocus(Handle(Control::编辑框1));
  // A second top-level window on the same thread takes the activation, so the main window loses
  // the focus and has to restore it later.
  HWND other = CreateWindowExA(0, "Static", "other", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr,
                               nullptr, nullptr, nullptr);
  ASSERT_NE(other, nullptr);
  SetActiveWindow(other);
  ASSERT_TRUE(PumpUntil(window_, [&] { return GetActiveWindow() == other; }));
  // The other window is destroyed before the main window is reactivated, so the focus check sees
  // only the main window's own restore.
  DestroyWindow(other);
  SetActiveWindow(window_.hwnd());
  EXPECT_TRUE(PumpUntil(window_, [&] { return GetFocus() == Handle(Control::编辑框1); }));
}

TEST_F(MainWindowTest, WrittenPropertiesReadBack) {
  window_.WriteProperty(Control::编辑框1, TextProperty::Text, "C:\\数据\\表格.txt");
  EXPECT_EQ(window_.ReadProperty(Control::编辑框1, TextProperty::Text), Text("C:\\数据\\表格.txt"));
  window_.WriteProperty(Control::编辑框1, TextProperty::Text, Text());
  EXPECT_EQ(WindowText(Handle(Control::编辑框1)), "");
  EXPECT_TRUE(window_.ReadProperty(Control::编辑框1, TextProperty::Text).empty());

  EXPECT_TRUE(window_.ReadProperty(Control::通用对话框1, TextProperty::FileName).empty());
  EXPECT_EQ(window_.ReadProperty(Control::通用对话框1, IntProperty::DialogType), 0);
  window_.WriteProperty(Control::通用对话框1, IntProperty::DialogType, 1);
  window_.WriteProperty(Control::通用对话框1, TextProperty::FileName, "转换后的文件.txt");
  EXPECT_EQ(window_.ReadProperty(Control::通用对话框1, IntProperty::DialogType), 1);
  EXPECT_EQ(window_.ReadProperty(Control::通用对话框1, TextProperty::FileName),
            Text("转换后的文件.txt"));

  // The disabled button gives the focus back once it is enabled again.
  ASSERT_EQ(GetFocus(), Handle(Control::按钮1));
  // 按钮1 holds the focus when it is disabled. The check after re-enabling shows the focus goes back
  // to the same button.
  window_.WriteProperty(Control::按钮1, BoolProperty::Disabled, true);
  EXPECT_FALSE(IsWindowEnabled(Handle(Control::按钮1)));
  EXPECT_TRUE(window_.ReadProperty(Control::按钮1, BoolProperty::Disabled));
  window_.WriteProperty(Control::按钮1, BoolProperty::Disabled, false);
  EXPECT_TRUE(IsWindowEnabled(Handle(Control::按钮1)));
  EXPECT_EQ(GetFocus(), Handle(Control::按钮1));
}

// Characters typed as a user types them (Unicode key events, as an input
// method sends them); through A message functions they arrive as "?".
TEST_F(MainWindowTest, TypedTextOutsideAsciiReachesThePathField) {
  SetFocus(Handle(Control::编辑框1));
  const wchar_t typed[] = L"中文a";
  for (const wchar_t* c = typed; *c; ++c) {
    INPUT input[2] = {};
    input[0].type = input[1].type = INPUT_KEYBOARD;
    // With KEYEVENTF_UNICODE, wScan carries the UTF-16 unit itself and wVk stays zero. Each
    // character is sent as its own key-down and key-up pair.
    input[0].ki.wScan = input[1].ki.wScan = *c;
    input[0].ki.dwFlags = KEYEVENTF_UNICODE;
    input[1].ki.dwFlags = KEYEVENTF_UNICODE | KEYEVENTF_KEYUP;
    SendInput(2, input, sizeof(INPUT));
  }
  // PumpUntil's result is ignored; if fewer than three characters arrive within 3 s, the
  // comparison below reports it.
  PumpUntil(
      window_, [&] { return GetWindowTextLengthW(Handle(Control::编辑框1)) >= 3; }, 3s);
  EXPECT_EQ(window_.ReadProperty(Control::编辑框1, TextProperty::Text), Text("中文a"));
}

// The reader thread only calls ReadProperty. Its values can come back only while this thread
// pumps, which shows the reads are answered on the window's thread.
TEST_F(MainWindowTest, ReadsFromAnotherThreadAreServedByTheWindowThread) {
  window_.WriteProperty(Control::编辑框1, TextProperty::Text, "D:\\源文件.txt");
  SendMessageA(Handle(Control::组合框1), CB_SETCURSEL, 1, 0);
  window_.WriteProperty(Control::通用对话框1, TextProperty::FileName, "D:\\输出.txt");

  Text path, file_name;
  // Starting at -2, which is neither a valid index nor CB_ERR (-1), makes a read that never
  // happened visible.
  int selection = -2;
  std::atomic<bool> done = false;
  std::thread reader([&] {
    path = window_.ReadProperty(Control::编辑框1, TextProperty::Text);
    selection = window_.ReadProperty(Control::组合框1, IntProperty::CurrentSelection);
    file_name = window_.ReadProperty(Control::通用对话框1, TextProperty::FileName);
    done = true;
  });
  // The result is kept before joining so that join runs in every case. The plain variables are
  // read only after join, which orders the reader's writes before them.
  const bool served = PumpUntil(window_, [&] { return done.load(); });
  reader.join();
  ASSERT_TRUE(served);
  EXPECT_EQ(path, Text("D:\\源文件.txt"));
  EXPECT_EQ(selection, 1);
  EXPECT_EQ(file_name, Text("D:\\输出.txt"));
}

// Finds the message box that `thread` shows, within a few seconds.
HWND WaitForMessageBox(DWORD thread) {
  // 500 tries 10 ms apart wait about five seconds before giving nullptr.
  for (int i = 0; i < 500; ++i) {
    if (HWND found = e2e::VisibleDialogOfThread(thread)) {
      return found;
    }
    Sleep(10);
  }
  return nullptr;
}

// Timer callbacks run on the thread that set the timer, here inside the message box's own loop. So
// the box this callback finds belongs to that same thread.
VOID CALLBACK CloseMessageBoxOfThisThread(HWND, UINT, UINT_PTR, DWORD) {
  if (HWND box = WaitForMessageBox(GetCurrentThreadId())) {
    PostMessageA(box, WM_COMMAND, IDOK, 0);
  }
}

// While MessageBoxA blocks this thread in its modal loop, the reader finds the box, reads the
// field and closes the box. The read is therefore answered by the box's loop and not by PumpUntil.
TEST_F(MainWindowTest, ReadsAreServedWhileTheWindowThreadIsInAModalLoop) {
  window_.WriteProperty(Control::编辑框1, TextProperty::Text, "E:\\模态.txt");
  // Taken before the reader starts, so that the reader can look for dialogs of the window's
  // thread.
  const DWORD window_thread = GetCurrentThreadId();
  Text path;
  std::thread reader([&] {
    HWND box = WaitForMessageBox(window_thread);
    path = window_.ReadProperty(Control::编辑框1, TextProperty::Text);
    if (box != nullptr) {
      PostMessageA(box, WM_COMMAND, IDOK, 0);
    }
  });
  // Should the reader fail, a timer of the box's own loop closes it.
  const UINT_PTR watchdog = SetTimer(nullptr, 0, 15000, CloseMessageBoxOfThisThread);
  // Returns when the reader, served by the box's loop, has closed the box.
  MessageBoxA(window_.hwnd(), "modal", "modal", MB_OK);
  // The timer is removed as soon as the box returns, so the watchdog cannot fire later inside some
  // other loop.
  KillTimer(nullptr, watchdog);
  reader.join();
  EXPECT_EQ(path, Text("E:\\模态.txt"));
}

}  // namespace
}  // namespace dashtab::app
