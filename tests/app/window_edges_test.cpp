// The window program at its edges, driven from another process: the colours
// on the screen in the default and a high-contrast scheme, stray messages
// from other programs, the show command it is started with, and the focus
// cues that the keyboard brings out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>

#include "app/main_window.h"
#include "platform/windows/dpi.h"
#include "window_driver.h"

namespace e2e {
namespace {

constexpr wchar_t kCaption[] = L"----转为制表符";
constexpr int kWidth = 380;
constexpr int kHeight = 184;

std::wstring ProgramFile() {
  return WindowsPathFromUnix(Utf8FromWide(EnvironmentVariable(L"DASHTAB_PROGRAM")));
}

RECT Inset(RECT rect, int by) {
  return RECT{rect.left + by, rect.top + by, rect.right - by, rect.bottom - by};
}

// The pixels of a screen area as they are on the display, copied once.
class ScreenArea {
 public:
  explicit ScreenArea(RECT area) : width_(area.right - area.left), height_(area.bottom - area.top) {
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width_;
    info.bmiHeader.biHeight = -height_;  // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap != nullptr) {
      HGDIOBJ before = SelectObject(memory, bitmap);
      BitBlt(memory, 0, 0, width_, height_, screen, area.left, area.top, SRCCOPY);
      GdiFlush();
      const auto* pixel = static_cast<const RGBQUAD*>(bits);
      pixels_.reserve(static_cast<std::size_t>(width_) * height_);
      for (int i = 0; i < width_ * height_; ++i) {
        pixels_.push_back(RGB(pixel[i].rgbRed, pixel[i].rgbGreen, pixel[i].rgbBlue));
      }
      SelectObject(memory, before);
      DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
  }

  COLORREF MostCommon() const {
    std::map<COLORREF, int> counts;
    for (COLORREF pixel : pixels_) {
      ++counts[pixel];
    }
    COLORREF most = CLR_INVALID;
    int most_count = 0;
    for (const auto& [colour, count] : counts) {
      if (count > most_count) {
        most = colour;
        most_count = count;
      }
    }
    return most;
  }

  // Pixels within a little of the colour in each channel: text is smoothed
  // at its edges, its strokes are not.
  int CountNear(COLORREF colour) const {
    constexpr int kTolerance = 48;
    auto within = [](int a, int b) { return std::abs(a - b) <= kTolerance; };
    int count = 0;
    for (COLORREF pixel : pixels_) {
      if (within(GetRValue(pixel), GetRValue(colour)) &&
          within(GetGValue(pixel), GetGValue(colour)) &&
          within(GetBValue(pixel), GetBValue(colour))) {
        ++count;
      }
    }
    return count;
  }

 private:
  int width_;
  int height_;
  std::vector<COLORREF> pixels_;
};

// System colours set for the session (not saved in the registry) while it
// lives, the previous ones put back after. Programs started meanwhile
// draw with them.
class SystemColours {
 public:
  SystemColours(std::initializer_list<std::pair<int, COLORREF>> colours) {
    for (const auto& [index, colour] : colours) {
      indices_.push_back(index);
      previous_.push_back(GetSysColor(index));
      wanted_.push_back(colour);
    }
    SetSysColors(static_cast<int>(indices_.size()), indices_.data(), wanted_.data());
  }
  ~SystemColours() {
    SetSysColors(static_cast<int>(indices_.size()), indices_.data(), previous_.data());
  }
  SystemColours(const SystemColours&) = delete;
  SystemColours& operator=(const SystemColours&) = delete;

 private:
  std::vector<int> indices_;
  std::vector<COLORREF> previous_;
  std::vector<COLORREF> wanted_;
};

class WindowEdgesTest : public ::testing::Test {
 protected:
  void Start(std::optional<WORD> show_command = std::nullopt) {
    program_ =
        std::make_unique<Program>(ProgramFile(), folder_.Path(), folder_.Path(), show_command);
    ASSERT_TRUE(program_->Started());
    window_ = program_->WaitForWindow(kCaption);
    ASSERT_NE(window_, nullptr) << "no window captioned ----转为制表符";
    const MainWindowControls controls = FindControls(window_);
    ASSERT_TRUE(controls.Complete()) << "a control is missing";
    edit_ = controls.edit;
    combo_ = controls.combo;
    label_ = controls.label;
    ASSERT_TRUE(Sync(window_));
  }

  // The selection field of the drop-down list, without its border and button.
  RECT ListField() const {
    RECT field = Inset(ScreenRect(combo_), 3);
    field.right -= GetSystemMetrics(SM_CXVSCROLL);
    return field;
  }

  bool Running() { return !program_->WaitForExit(0).has_value(); }

  TempFolder folder_;
  std::unique_ptr<Program> program_;
  HWND window_ = nullptr;
  HWND edit_ = nullptr;
  HWND combo_ = nullptr;
  HWND label_ = nullptr;
};

TEST_F(WindowEdgesTest, ListFieldIsWhiteWhileThePathFieldAndLabelShowTheButtonFace) {
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_NE(GetSysColor(COLOR_WINDOW), GetSysColor(COLOR_BTNFACE));
  // Polled: the window paints after it is shown, in its own time.
  WaitFor([&] { return ScreenArea(ListField()).MostCommon() == GetSysColor(COLOR_WINDOW); });
  SaveScreenshot("window-default-colours", ScreenRect(window_));
  EXPECT_EQ(ScreenArea(ListField()).MostCommon(), GetSysColor(COLOR_WINDOW));
  EXPECT_EQ(ScreenArea(Inset(ScreenRect(edit_), 3)).MostCommon(), GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(ScreenArea(ScreenRect(label_)).MostCommon(), GetSysColor(COLOR_BTNFACE));
}

// Light text on a dark face, with the button text and the window text told
// apart, so that each control shows which of the two it took.
TEST_F(WindowEdgesTest, HighContrastSchemeKeepsEveryTextReadable) {
  constexpr COLORREF kFace = RGB(0, 0, 0);
  constexpr COLORREF kButtonText = RGB(255, 255, 0);
  constexpr COLORREF kWindowText = RGB(255, 255, 255);
  const SystemColours scheme{
      {COLOR_BTNFACE, kFace},         {COLOR_BTNTEXT, kButtonText},
      {COLOR_WINDOW, kFace},          {COLOR_WINDOWTEXT, kWindowText},
      {COLOR_3DHILIGHT, kWindowText}, {COLOR_3DSHADOW, RGB(128, 128, 128)},
  };
  ASSERT_NO_FATAL_FAILURE(Start());
  ASSERT_TRUE(SetText(edit_, L"C:\\数据\\表格.txt"));
  // Enough pixels of a text colour to make out characters.
  constexpr int kReadable = 20;
  auto readable = [&] {
    return ScreenArea(ScreenRect(label_)).CountNear(kButtonText) >= kReadable &&
           ScreenArea(Inset(ScreenRect(edit_), 3)).CountNear(kButtonText) >= kReadable &&
           ScreenArea(ListField()).CountNear(kWindowText) >= kReadable;
  };
  WaitFor(readable);
  SaveScreenshot("window-high-contrast", ScreenRect(window_));
  EXPECT_GE(ScreenArea(ScreenRect(label_)).CountNear(kButtonText), kReadable) << "label";
  EXPECT_GE(ScreenArea(Inset(ScreenRect(edit_), 3)).CountNear(kButtonText), kReadable)
      << "path field";
  EXPECT_GE(ScreenArea(ListField()).CountNear(kWindowText), kReadable) << "list field";
  EXPECT_EQ(ScreenArea(Inset(ScreenRect(edit_), 3)).MostCommon(), kFace);
  EXPECT_EQ(ScreenArea(ListField()).MostCommon(), kFace);
}

// Other programs may post or send anything: messages in the WM_APP range,
// where private messages usually live, and the program's own request
// message, which anyone can register under its name.
TEST_F(WindowEdgesTest, StrayMessagesLeaveTheProgramRunningAndAnswering) {
  ASSERT_NO_FATAL_FAILURE(Start());
  std::vector<UINT> messages = {WM_APP, WM_APP + 1, WM_APP + 2, WM_APP + 3};
  const UINT request = RegisterWindowMessageA(dashtab::app::kRequestMessageName);
  ASSERT_NE(request, 0u);
  messages.push_back(request);
  const std::pair<WPARAM, LPARAM> arguments[] = {
      {0, 0}, {0, 1}, {1, 2}, {3, 0x10}, {0x1234, 0x10000}, {~WPARAM{0}, ~LPARAM{0}},
  };
  for (UINT message : messages) {
    for (const auto& [w, l] : arguments) {
      PostMessageW(window_, message, w, l);
      ASSERT_TRUE(SendBounded(window_, message, w, l)) << "no answer to " << message;
    }
  }
  ASSERT_TRUE(Sync(window_)) << "the window stopped answering";
  EXPECT_TRUE(Running());
  EXPECT_EQ(Text(window_), kCaption);
  ASSERT_TRUE(SetText(edit_, L"D:\\还在.txt"));
  EXPECT_EQ(Text(edit_), L"D:\\还在.txt");
  EXPECT_TRUE(Running());
}

struct ShowCase {
  const char* name;
  WORD show_command;
  bool minimised;
};

class ShowCommandTest : public WindowEdgesTest, public ::testing::WithParamInterface<ShowCase> {};

// Whatever the show command, the window keeps its fixed size: a maximised
// start is shown normal, a minimised one stays minimised and comes back at
// its size.
TEST_P(ShowCommandTest, WindowKeepsItsSize) {
  const ShowCase& show = GetParam();
  ASSERT_NO_FATAL_FAILURE(Start(show.show_command));
  EXPECT_FALSE(IsZoomed(window_));
  EXPECT_EQ(IsIconic(window_) != FALSE, show.minimised);
  EXPECT_TRUE(IsWindowVisible(window_));
  if (show.minimised) {
    ASSERT_TRUE(SendBounded(window_, WM_SYSCOMMAND, SC_RESTORE, 0).has_value());
    ASSERT_TRUE(WaitFor([&] { return !IsIconic(window_); }));
  }
  // Exactly 380 x 184 at 100 %, scaled with the display otherwise.
  const int dpi = dashtab::win::SystemDpi();
  const int width = MulDiv(kWidth, dpi, 96);
  const int height = MulDiv(kHeight, dpi, 96);
  const RECT outer = ScreenRect(window_);
  EXPECT_EQ(outer.right - outer.left, width);
  EXPECT_EQ(outer.bottom - outer.top, height);
  EXPECT_EQ(outer.left, (GetSystemMetrics(SM_CXSCREEN) - width) / 2);
  EXPECT_EQ(outer.top, (GetSystemMetrics(SM_CYSCREEN) - height) / 2);
}

INSTANTIATE_TEST_SUITE_P(
    StartUp, ShowCommandTest,
    ::testing::Values(ShowCase{"Maximized", SW_SHOWMAXIMIZED, false},
                      ShowCase{"Normal", SW_SHOWNORMAL, false}, ShowCase{"Hidden", SW_HIDE, false},
                      ShowCase{"NoActivate", SW_SHOWNOACTIVATE, false},
                      ShowCase{"Minimized", SW_SHOWMINIMIZED, true},
                      ShowCase{"Minimize", SW_MINIMIZE, true},
                      ShowCase{"MinimizedNoActivate", SW_SHOWMINNOACTIVE, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
