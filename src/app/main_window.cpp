#include "app/main_window.h"

#include <shellapi.h>

#include <limits>
#include <random>
#include <string>
#include <vector>

#include "app/path_list.h"
#include "platform/windows/dpi.h"
#include "platform/windows/files.h"
#include "platform/windows/message_box.h"
#include "platform/windows/utf16.h"

namespace dashtab::app {
namespace {

constexpr const wchar_t* kClassName = L"DashtabMainWindow";
constexpr const wchar_t* kIconName = L"DEFAULT_ICON";

// Control identifiers stay clear of IDOK and IDCANCEL, which the dialog
// manager sends for Enter and Esc.
constexpr int kFirstControlId = 1001;

constexpr DWORD kPushButtonStyle =
    WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON | BS_CENTER | BS_VCENTER | BS_MULTILINE;

constexpr int kComboHeight = 20;
// The height of the open list of 组合框1; the closed box itself keeps the
// height of the layout.
constexpr int kDroppedListHeight = 120;

struct ControlLayout {
  Control control;
  const wchar_t* window_class;  // null: no window (the file dialog component)
  const char* text;
  DWORD style;
  DWORD ex_style;
  int left, top, width, height;
};

// Creation order, which is also the stacking order (first on top).
constexpr ControlLayout kLayout[] = {
    {Control::按钮2, L"Button", "选择文件", kPushButtonStyle, 0, 287, 8, 65, 24},
    {Control::编辑框1, L"Edit", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_LEFT | ES_AUTOHSCROLL,
     WS_EX_CLIENTEDGE, 80, 9, 200, 24},
    {Control::标签1, L"Static", "选择文件：", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_CENTERIMAGE, 0,
     16, 8, 64, 24},
    {Control::组合框1, L"ComboBox", "",
     WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, 0, 128, 49, 112,
     kComboHeight},
    {Control::通用对话框1, nullptr, nullptr, 0, 0, 16, 48, 40, 24},
    {Control::按钮1, L"Button", "开始转换", kPushButtonStyle, 0, 128, 73, 112, 56},
};

// The files dropped onto the window, handed back to the system once read.
using UniqueDrop = win::UniqueHandle<HDROP, DragFinish, 0>;

constexpr const char* kDirectionItems[] = {"----转制表符", "制表符转----"};

// Tab moves through these in this order, from the last back to the first.
constexpr Control kKeyboardOrder[] = {Control::按钮1, Control::组合框1, Control::编辑框1,
                                      Control::按钮2};

int ScaleToDpi(int pixels, int dpi) {
  return MulDiv(pixels, dpi, MainWindow::kDesignDpi);
}

// Where a control stands at the given resolution.
RECT ControlPlace(const ControlLayout& layout, int dpi) {
  // A drop-down list takes the height of its open list; the closed box is
  // sized to the layout afterwards.
  const int height =
      layout.control == Control::组合框1 ? layout.height + kDroppedListHeight : layout.height;
  return RECT{ScaleToDpi(layout.left, dpi), ScaleToDpi(layout.top, dpi),
              ScaleToDpi(layout.left + layout.width, dpi), ScaleToDpi(layout.top + height, dpi)};
}

int ControlId(Control control) {
  return kFirstControlId + static_cast<int>(control);
}

bool CanTakeFocus(HWND control) {
  return control != nullptr && IsWindowVisible(control) && IsWindowEnabled(control);
}

HINSTANCE ThisModule() {
  return GetModuleHandleW(nullptr);
}

// A request from another thread: the window's thread runs the function.
// Registered by name, so that no other message, such as another program's
// message in the WM_APP range, is taken for one. 0 when it cannot be had.
UINT RequestMessage() {
  static const UINT message =
      RegisterWindowMessageW(win::WideFromUtf8(kRequestMessageName).c_str());
  return message;
}

// Never 0, the value a stray message most likely carries.
WPARAM NewRequestToken() {
  std::random_device source;
  return std::uniform_int_distribution<WPARAM>(1, std::numeric_limits<WPARAM>::max())(source);
}

// Shared icons from the resource: the system owns them, nothing to free.
HICON SmallIcon() {
  return static_cast<HICON>(LoadImageW(ThisModule(), kIconName, IMAGE_ICON,
                                       GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                       LR_SHARED));
}

// Registers the class once per process; later windows reuse it.
void RegisterWindowClass(WNDPROC procedure) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  if (GetClassInfoExW(ThisModule(), kClassName, &window_class)) {
    return;
  }
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = ThisModule();
  window_class.hIcon = LoadIconW(ThisModule(), kIconName);
  window_class.hIconSm = SmallIcon();
  window_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  window_class.lpszClassName = kClassName;
  RegisterClassExW(&window_class);
}

// The window's text in UTF-8.
Text WindowText(HWND window) {
  std::wstring wide(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  wide.resize(
      static_cast<std::size_t>(GetWindowTextW(window, wide.data(), static_cast<int>(wide.size()))));
  return Text(win::Utf8FromWide(wide));
}

// The dropped file at `index`, as the system gives it: a full path.
std::wstring DroppedPath(HDROP drop, UINT index) {
  std::wstring path(DragQueryFileW(drop, index, nullptr, 0) + 1, L'\0');
  path.resize(DragQueryFileW(drop, index, path.data(), static_cast<UINT>(path.size())));
  return path;
}

}  // namespace

int FirstShowCommand(int requested) {
  switch (requested) {
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
      return requested;
    case SW_FORCEMINIMIZE:  // meant for another thread's window
      return SW_MINIMIZE;
    default:
      return SW_SHOWNORMAL;
  }
}

MainWindow::MainWindow(MainWindowEvents events, std::size_t dialog_path_room)
    : events_(std::move(events)), dialog_(dialog_path_room) {}

MainWindow::~MainWindow() {
  if (hwnd_ != nullptr && IsWindow(hwnd_)) {
    DestroyWindow(hwnd_);
  }
}

bool MainWindow::LoadWindow(HWND parent) {
  RegisterWindowClass(&MainWindow::WindowProc);

  // The primary screen's resolution until the window knows its own.
  dpi_ = win::SystemDpi();
  const int width = Scale(kWidth);
  const int height = Scale(kHeight);
  // Each half rounded toward zero, as integer division does.
  const int left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  const int top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
  // A fixed frame with a system menu and a minimise box, no maximise box.
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
  thread_id_ = GetCurrentThreadId();
  request_token_ = NewRequestToken();
  if (CreateWindowExW(0, kClassName, win::WideFromUtf8(kCaption).c_str(), style, left, top, width,
                      height, parent, nullptr, ThisModule(), this) == nullptr) {
    hwnd_ = nullptr;
    return false;
  }
  CorrectOuterSize();
  Show();
  return true;
}

void MainWindow::Show() {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  GetStartupInfoW(&startup);
  const int requested =
      (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : SW_SHOWNORMAL;
  ShowWindow(hwnd_, FirstShowCommand(requested));
  // Windows may put the start-up show command in place of a process's first
  // one: the fixed window is not left maximised, nor hidden.
  if (IsZoomed(hwnd_) || !IsWindowVisible(hwnd_)) {
    ShowWindow(hwnd_, SW_SHOWNORMAL);
  }
  UpdateWindow(hwnd_);
}

LRESULT CALLBACK MainWindow::WindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  MainWindow* self = nullptr;
  if (message == WM_NCCREATE) {
    self = static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
    self->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  } else {
    self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  }
  if (self == nullptr) {
    return DefWindowProcW(hwnd, message, wparam, lparam);
  }
  return self->HandleMessage(message, wparam, lparam);
}

LRESULT MainWindow::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == RequestMessage() && message != 0) {
    OnRequest(wparam, lparam);
    return 0;
  }
  switch (message) {
    case WM_CREATE:
      return OnCreate() ? 0 : -1;
    case WM_COMMAND:
      OnCommand(wparam, lparam);
      return 0;
    case WM_ACTIVATE:
      OnActivate(wparam, lparam);
      return 0;
    case WM_SETFOCUS:
      OnSetFocus();
      return 0;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
      return OnControlColor(message, wparam, lparam);
    case WM_DPICHANGED:
      OnDpiChanged(wparam, lparam);
      return 0;
    case WM_DROPFILES:
      OnDropFiles(reinterpret_cast<HDROP>(wparam));
      return 0;
    case WM_SETFONT:
      font_ = reinterpret_cast<HFONT>(wparam);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(font_);
    case WM_DESTROY:
      OnDestroy();
      return 0;
    case WM_NCDESTROY:
      OnNcDestroy();
      break;
  }
  return DefWindowProcW(hwnd_, message, wparam, lparam);
}

bool MainWindow::OnCreate() {
  dpi_ = win::WindowDpi(hwnd_);
  UseFontForDpi();
  SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  SendMessageW(hwnd_, WM_SETICON, ICON_BIG,
               reinterpret_cast<LPARAM>(LoadIconW(ThisModule(), kIconName)));
  SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(SmallIcon()));
  CreateControls();
  for (const ControlLayout& layout : kLayout) {
    if (layout.window_class != nullptr && ControlHandle(layout.control) == nullptr) {
      return false;
    }
  }
  // Files are dropped anywhere on the window, the controls included: they
  // do not take drops themselves, so the system hands them to the window.
  DragAcceptFiles(hwnd_, TRUE);
  return true;
}

void MainWindow::CreateControls() {
  for (const ControlLayout& layout : kLayout) {
    if (layout.window_class == nullptr) {
      continue;
    }
    const RECT place = ControlPlace(layout, dpi_);
    HWND control = CreateWindowExW(
        layout.ex_style, layout.window_class, win::WideFromUtf8(layout.text).c_str(), layout.style,
        place.left, place.top, place.right - place.left, place.bottom - place.top, hwnd_,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(ControlId(layout.control))), ThisModule(),
        nullptr);
    controls_[static_cast<int>(layout.control)] = control;
    if (control == nullptr) {
      continue;
    }
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  }

  HWND edit = ControlHandle(Control::编辑框1);
  // 0 lifts the limit to the system's maximum for a single-line edit box.
  SendMessageW(edit, EM_SETLIMITTEXT, 0, 0);

  HWND combo = ControlHandle(Control::组合框1);
  for (const char* item : kDirectionItems) {
    SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(win::WideFromUtf8(item).c_str()));
  }
  SendMessageW(combo, CB_SETCURSEL, 0, 0);
  FitComboHeight();
}

// The closed box's height follows its selection field: fit it to the
// layout's height. How the field's height counts differs between systems,
// so step by what the box measures.
void MainWindow::FitComboHeight() {
  HWND combo = ControlHandle(Control::组合框1);
  const int wanted = Scale(kComboHeight);
  LRESULT field = SendMessageW(combo, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
  for (int tries = 0; tries < 4 && field != CB_ERR; ++tries) {
    RECT box{};
    GetWindowRect(combo, &box);
    const int surplus = (box.bottom - box.top) - wanted;
    if (surplus == 0 || field - surplus <= 0) {
      break;
    }
    field -= surplus;
    SendMessageW(combo, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), field);
  }
}

int MainWindow::Scale(int pixels) const {
  return ScaleToDpi(pixels, dpi_);
}

// The stock font is made for the system's resolution: it serves there, and
// elsewhere a copy of it drawn at the window's own.
win::UniqueFont MainWindow::UseFontForDpi() {
  HFONT stock = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  const int system_dpi = win::SystemDpi();
  win::UniqueFont scaled;
  LOGFONTW look{};
  if (dpi_ != system_dpi && GetObjectW(stock, sizeof(look), &look) == sizeof(look)) {
    look.lfHeight = MulDiv(look.lfHeight, dpi_, system_dpi);
    scaled.reset(CreateFontIndirectW(&look));
  }
  font_ = scaled ? scaled.get() : stock;
  return std::exchange(scaled_font_, std::move(scaled));
}

// Moved to a screen of another resolution: everything scaled anew.
void MainWindow::OnDpiChanged(WPARAM wparam, LPARAM lparam) {
  dpi_ = HIWORD(wparam);
  // Kept until every control has let go of it.
  const win::UniqueFont previous_font = UseFontForDpi();
  SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  for (const ControlLayout& layout : kLayout) {
    HWND control = ControlHandle(layout.control);
    if (control == nullptr) {
      continue;
    }
    const RECT place = ControlPlace(layout, dpi_);
    SetWindowPos(control, nullptr, place.left, place.top, place.right - place.left,
                 place.bottom - place.top, SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
  }
  FitComboHeight();
  // Where the system suggests, at the size of the new resolution.
  const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
  SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top, Scale(kWidth), Scale(kHeight),
               SWP_NOZORDER | SWP_NOACTIVATE);
}

void MainWindow::CorrectOuterSize() {
  RECT outer{};
  GetWindowRect(hwnd_, &outer);
  const int width = Scale(kWidth);
  const int height = Scale(kHeight);
  if (outer.right - outer.left != width || outer.bottom - outer.top != height) {
    SetWindowPos(hwnd_, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void MainWindow::OnCommand(WPARAM wparam, LPARAM lparam) {
  const int id = LOWORD(wparam);
  const int code = HIWORD(wparam);
  // Esc, through the dialog manager, exactly as the close box.
  if (id == IDCANCEL && lparam == 0) {
    SendMessageW(hwnd_, WM_CLOSE, 0, 0);
    return;
  }
  if (code != BN_CLICKED) {
    return;
  }
  if (id == ControlId(Control::按钮2) && events_.choose_file_clicked) {
    events_.choose_file_clicked(*this);
  } else if (id == ControlId(Control::按钮1) && events_.start_clicked) {
    events_.start_clicked(*this);
  }
}

void MainWindow::OnActivate(WPARAM wparam, LPARAM lparam) {
  if (LOWORD(wparam) == WA_INACTIVE) {
    HWND focus = GetFocus();
    focus_on_deactivate_ = (focus != nullptr && IsChild(hwnd_, focus)) ? focus : nullptr;
  }
  // The default handling gives the window the focus when it is activated,
  // which OnSetFocus passes on to a control.
  DefWindowProcW(hwnd_, WM_ACTIVATE, wparam, lparam);
}

void MainWindow::OnSetFocus() {
  if (CanTakeFocus(focus_on_deactivate_) && IsChild(hwnd_, focus_on_deactivate_)) {
    SetFocus(focus_on_deactivate_);
    return;
  }
  FocusFirstInKeyboardOrder();
}

void MainWindow::FocusFirstInKeyboardOrder() {
  for (Control control : kKeyboardOrder) {
    if (CanTakeFocus(ControlHandle(control))) {
      SetFocus(ControlHandle(control));
      return;
    }
  }
}

// The edit box and the label stand on the button face, with the system's
// text colour for it: black in the default scheme, readable in any other.
// Every other control, the direction list's field among them, keeps the
// system's own colours (window text on the window colour).
LRESULT MainWindow::OnControlColor(UINT message, WPARAM wparam, LPARAM lparam) {
  HWND control = reinterpret_cast<HWND>(lparam);
  if (control != ControlHandle(Control::编辑框1) && control != ControlHandle(Control::标签1)) {
    return DefWindowProcW(hwnd_, message, wparam, lparam);
  }
  HDC dc = reinterpret_cast<HDC>(wparam);
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
  return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
}

// Files dropped onto the window are taken as if chosen with 选择文件: one
// as its path, several as the list of their paths; folders are passed
// over. Nothing starts by itself.
void MainWindow::OnDropFiles(HDROP dropped) {
  const UniqueDrop drop(dropped);
  const UINT count = DragQueryFileW(drop.get(), 0xFFFFFFFF, nullptr, 0);
  std::vector<std::string> paths;
  for (UINT index = 0; index < count; ++index) {
    const Text path(win::Utf8FromWide(DroppedPath(drop.get(), index)));
    if (!path.empty() && win::KindOfPath(path) != win::PathKind::kFolder) {
      paths.emplace_back(path.view());
    }
  }
  if (paths.empty()) {
    return;
  }
  const Text chosen(FormatPathList(paths));
  WriteProperty(Control::通用对话框1, TextProperty::FileName, chosen);
  WriteProperty(Control::编辑框1, TextProperty::Text, chosen);
}

// Only this process's own requests are run: the token in wparam is checked
// before lparam is taken for the request it points to, and a request is
// only ever sent, so a posted message is never one.
void MainWindow::OnRequest(WPARAM wparam, LPARAM lparam) {
  if (wparam != request_token_ || !InSendMessage()) {
    return;
  }
  (*reinterpret_cast<const std::function<void()>*>(lparam))();
}

void MainWindow::OnDestroy() {
  focus_on_deactivate_ = nullptr;
  focus_before_disable_ = nullptr;
}

void MainWindow::OnNcDestroy() {
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
  if (events_.destroyed) {
    events_.destroyed();
  }
}

bool MainWindow::PreTranslateMessage(MSG& msg) {
  if (hwnd_ == nullptr || !IsWindow(hwnd_)) {
    return false;
  }
  return TranslateKeyboardOrder(msg) || IsDialogMessageW(hwnd_, &msg);
}

// The dialog manager would follow the stacking order, which is the creation
// order; the keyboard order differs from it, so Tab is handled here.
bool MainWindow::TranslateKeyboardOrder(const MSG& msg) {
  if (msg.message != WM_KEYDOWN || msg.wParam != VK_TAB) {
    return false;
  }
  if (msg.hwnd != hwnd_ && !IsChild(hwnd_, msg.hwnd)) {
    return false;
  }
  if (GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0) {
    return false;
  }
  MoveFocus(GetKeyState(VK_SHIFT) < 0);
  return true;
}

void MainWindow::MoveFocus(bool backward) {
  constexpr int count = static_cast<int>(std::size(kKeyboardOrder));
  HWND focus = GetFocus();
  int current = -1;
  for (int i = 0; i < count; ++i) {
    HWND control = ControlHandle(kKeyboardOrder[i]);
    if (focus != nullptr && (focus == control || IsChild(control, focus))) {
      current = i;
    }
  }
  const int step = backward ? count - 1 : 1;
  int next = current < 0 ? (backward ? count - 1 : 0) : (current + step) % count;
  for (int tries = 0; tries < count; ++tries, next = (next + step) % count) {
    HWND control = ControlHandle(kKeyboardOrder[next]);
    if (!CanTakeFocus(control)) {
      continue;
    }
    ShowFocusCues();
    SetFocus(control);
    // As the dialog manager does: an edit box reached by Tab shows its
    // whole text selected.
    if (SendMessageW(control, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) {
      SendMessageW(control, EM_SETSEL, 0, -1);
    }
    return;
  }
}

// As the dialog manager does when the keyboard moves the focus: focus
// rectangles that the system hides until the keyboard is used show now.
void MainWindow::ShowFocusCues() {
  SendMessageW(hwnd_, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
}

template <class Read>
auto MainWindow::OnWindowThread(Read read) const -> decltype(read()) {
  if (hwnd_ == nullptr || GetCurrentThreadId() == thread_id_) {
    return read();
  }
  decltype(read()) result{};
  const std::function<void()> request = [&] { result = read(); };
  SendMessageW(hwnd_, RequestMessage(), request_token_, reinterpret_cast<LPARAM>(&request));
  return result;
}

Text MainWindow::ReadProperty(Control control, TextProperty property) const {
  return OnWindowThread([this, control, property] {
    if (property == TextProperty::FileName) {
      return control == Control::通用对话框1 ? dialog_.file_name() : Text();
    }
    return WindowText(ControlHandle(control));
  });
}

int MainWindow::ReadProperty(Control control, IntProperty property) const {
  return OnWindowThread([this, control, property] {
    if (property == IntProperty::DialogType) {
      return static_cast<int>(dialog_.type());
    }
    if (control != Control::组合框1) {
      return -1;
    }
    return static_cast<int>(SendMessageW(ControlHandle(control), CB_GETCURSEL, 0, 0));
  });
}

bool MainWindow::ReadProperty(Control control, BoolProperty) const {
  return OnWindowThread([this, control] {
    HWND window = ControlHandle(control);
    return window != nullptr && !IsWindowEnabled(window);
  });
}

void MainWindow::WriteProperty(Control control, TextProperty property, const Text& value) {
  OnWindowThread([this, control, property, &value] {
    if (property == TextProperty::FileName) {
      if (control == Control::通用对话框1) {
        dialog_.set_file_name(value);
      }
    } else {
      SetWindowTextW(ControlHandle(control), win::WideFromUtf8(value.view()).c_str());
    }
    return 0;
  });
}

void MainWindow::WriteProperty(Control control, IntProperty property, int value) {
  OnWindowThread([this, control, property, value] {
    if (control == Control::通用对话框1 && property == IntProperty::DialogType) {
      dialog_.set_type(value == 1 ? DialogType::Save : DialogType::Open);
    }
    return 0;
  });
}

void MainWindow::WriteProperty(Control control, BoolProperty, bool value) {
  OnWindowThread([this, control, value] {
    SetDisabled(control, value);
    return 0;
  });
}

void MainWindow::SetDisabled(Control control, bool disabled) {
  HWND window = ControlHandle(control);
  if (window == nullptr) {
    return;
  }
  if (disabled) {
    // A disabled control loses the focus and the window is left without
    // one; remember it to give it back when the control is enabled.
    if (GetFocus() == window) {
      focus_before_disable_ = window;
    }
    EnableWindow(window, FALSE);
    return;
  }
  EnableWindow(window, TRUE);
  if (focus_before_disable_ == window && GetFocus() == nullptr && GetActiveWindow() == hwnd_) {
    SetFocus(window);
  }
  focus_before_disable_ = nullptr;
}

bool MainWindow::OpenDialog(Control control) {
  if (control != Control::通用对话框1) {
    return false;
  }
  return OnWindowThread([this] {
    const DialogResult result = dialog_.Open(hwnd_);
    if (result == DialogResult::kPathTooLong) {
      win::ShowMessageBox(kPathTooLongText, MB_OK | MB_ICONERROR, Text(kPathTooLongCaption), hwnd_);
    }
    return result == DialogResult::kConfirmed;
  });
}

}  // namespace dashtab::app
