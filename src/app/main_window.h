// MainWindow: the program's only window, "----转为制表符", with its path
// field, direction list, two buttons and file dialog component. The rest of
// the program touches it only through LoadWindow, ReadProperty,
// WriteProperty and OpenDialog.
#pragma once

#include <windows.h>

#include <array>
#include <cstddef>
#include <functional>

#include "app/file_dialog.h"
#include "core/text.h"
#include "platform/windows/handle.h"
#include "platform/windows/long_path.h"

namespace dashtab::app {

// The controls by the names the window gives them, in creation order.
enum class Control : int {
  按钮2,        // push button "选择文件"
  编辑框1,      // the source path
  标签1,        // label "选择文件："
  组合框1,      // the direction list
  通用对话框1,  // the file dialog component, no window of its own
  按钮1,        // push button "开始转换"
};
inline constexpr int kControlCount = 6;

// Properties by meaning, grouped by the type of their value.
enum class TextProperty { Text, FileName };
enum class IntProperty { CurrentSelection, DialogType };
enum class BoolProperty { Disabled };

class MainWindow;

// The name under which the window registers its message for requests from
// the program's other threads. Any process may register the same name, so
// a request carries a token known only inside this process as well.
inline constexpr char kRequestMessageName[] = "dashtab.MainWindow.Request";

// The box that refuses a path chosen in a dialog that cannot hand it back.
inline constexpr const char* kPathTooLongCaption = "路径太长";
inline constexpr const char* kPathTooLongText =
    "所选文件的路径太长，无法使用。\n请把文件移到路径较短的文件夹中，或给它一个较短的名字。";

// The show command for the window's first showing, given the one the
// process was started with: a fixed-size window is never maximised (shown
// normal instead), a minimised start stays minimised, and a hidden one is
// shown, since nothing else would ever show it.
int FirstShowCommand(int requested);

// What the window hands on to the rest of the program; each may be empty.
struct MainWindowEvents {
  std::function<void(MainWindow&)> choose_file_clicked;  // 按钮2
  std::function<void(MainWindow&)> start_clicked;        // 按钮1
  std::function<void()> destroyed;                       // the window is gone
};

class MainWindow {
 public:
  static constexpr const char* kCaption = "----转为制表符";
  static constexpr int kWidth = 380;
  static constexpr int kHeight = 184;
  // Sizes and positions are given for this resolution and scaled to the
  // window's own; at it they are exactly the ones above.
  static constexpr int kDesignDpi = 96;

  // The dialogs hand back a path of up to `dialog_path_room` characters
  // with its zero; a test asks for less to see a longer one refused.
  explicit MainWindow(MainWindowEvents events = {},
                      std::size_t dialog_path_room = win::kLongestPath);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Creates the window and all its controls, centred on the primary screen,
  // and shows it with the process's start-up show command (see
  // FirstShowCommand); returns without waiting for it to close. False when
  // the window could not be created; then nothing is shown.
  bool LoadWindow(HWND parent = nullptr);

  // The system handle, also after the window is gone (then it names no
  // window). Null before LoadWindow succeeded.
  HWND hwnd() const { return hwnd_; }
  HWND ControlHandle(Control control) const { return controls_[static_cast<int>(control)]; }
  // The resolution the window is laid out for: kDesignDpi at 100 %.
  int dpi() const { return dpi_; }

  // Callable from any thread while this object lives: from another thread
  // the value is fetched by a synchronous request that the window's thread
  // serves in whatever message loop it runs, modal ones included. A Text
  // read of an empty text gives the empty Text.
  Text ReadProperty(Control control, TextProperty property) const;
  int ReadProperty(Control control, IntProperty property) const;
  bool ReadProperty(Control control, BoolProperty property) const;

  void WriteProperty(Control control, TextProperty property, const Text& value);
  void WriteProperty(Control control, IntProperty property, int value);
  void WriteProperty(Control control, BoolProperty property, bool value);

  // Opens the system dialog of 通用对话框1's type, modal over this window.
  // True when the user confirmed it. A chosen path that the dialog cannot
  // hand back is refused in an error box owned by the window.
  bool OpenDialog(Control control);

  // The window's keys, for the message loop to call before it translates
  // and dispatches `msg`: Tab and Shift+Tab in the window's keyboard order,
  // then the dialog manager (Esc closes, Enter does nothing). True when
  // `msg` was used up. The loop takes its messages with the W functions:
  // typed characters beyond ASCII do not survive the A ones.
  bool PreTranslateMessage(MSG& msg);

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT HandleMessage(UINT message, WPARAM wparam, LPARAM lparam);

  bool OnCreate();
  void OnCommand(WPARAM wparam, LPARAM lparam);
  void OnActivate(WPARAM wparam, LPARAM lparam);
  void OnSetFocus();
  LRESULT OnControlColor(UINT message, WPARAM wparam, LPARAM lparam);
  void OnDpiChanged(WPARAM wparam, LPARAM lparam);
  void OnDropFiles(HDROP drop);
  void OnRequest(WPARAM wparam, LPARAM lparam);
  void OnDestroy();
  void OnNcDestroy();

  void CreateControls();
  win::UniqueFont UseFontForDpi();
  void FitComboHeight();
  int Scale(int pixels) const;
  void CorrectOuterSize();
  void Show();
  void FocusFirstInKeyboardOrder();
  bool TranslateKeyboardOrder(const MSG& msg);
  void MoveFocus(bool backward);
  void ShowFocusCues();
  void SetDisabled(Control control, bool disabled);

  // Runs `read` on the window's thread and hands its result back.
  template <class Read>
  auto OnWindowThread(Read read) const -> decltype(read());

  MainWindowEvents events_;
  HWND hwnd_ = nullptr;
  DWORD thread_id_ = 0;
  std::array<HWND, kControlCount> controls_{};
  FileDialog dialog_;
  int dpi_ = kDesignDpi;
  HFONT font_ = nullptr;
  // The default GUI font redrawn for a resolution other than the system's,
  // which the stock font is made for; empty when the stock font serves.
  win::UniqueFont scaled_font_;
  // Proves that a request comes from this process (see kRequestMessageName).
  WPARAM request_token_ = 0;
  // The control that had the focus when the window was last deactivated.
  HWND focus_on_deactivate_ = nullptr;
  // The control that lost the focus by being disabled, to get it back once
  // it is enabled again.
  HWND focus_before_disable_ = nullptr;
};

}  // namespace dashtab::app
