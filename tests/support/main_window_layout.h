// What a user sees of the main window, as the tests expect it: its size
// and, in creation order (Tab goes the other way, from the last control
// that takes the focus to the first), each child's kind, text and place in
// the client area, at 96 pixels per inch.
#pragma once

namespace dashtab::testing {

inline constexpr int kMainWindowWidth = 380;
inline constexpr int kMainWindowHeight = 184;

struct ExpectedControl {
  const char* name;  // the control's name in the window's design
  const char* window_class;
  const char* text;  // UTF-8
  int left, top, width, height;

  constexpr int right() const { return left + width; }
  constexpr int bottom() const { return top + height; }
};

// The file dialog component has no window, so five children.
inline constexpr ExpectedControl kMainWindowChildren[] = {
    {"按钮2", "Button", "选择文件", 287, 8, 65, 24},
    {"编辑框1", "Edit", "", 80, 9, 200, 24},
    {"标签1", "Static", "选择文件：", 16, 8, 64, 24},
    {"组合框1", "ComboBox", "----转制表符", 128, 49, 112, 20},
    {"按钮1", "Button", "开始转换", 128, 73, 112, 56},
};

}  // namespace dashtab::testing
