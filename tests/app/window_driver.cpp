/*
 * Test helpers that drive windows from outside through the Win32 API: they read text and styles,
 * send bounded messages, type keys through SendInput, press dialog buttons, and fill in and
 * confirm file and folder dialogs. Most waits poll a condition with WaitFor until a time limit
 * passes, so a window that never appears makes a call return nullptr, false or nullopt instead of
 * hanging. Dialogs are found by walking a process's top-level windows and keeping visible ones of
 * the dialog class, filtered by their owner. Program copies an executable into a folder, runs the
 * copy and ends it if it is still running when the Program is destroyed. Screenshots are taken by
 * a Unix shell started through Wine's drive Z:.
 */
#include "window_driver.h"

#include <chrono>

#include "support/process_start.h"

namespace e2e {

using dashtab::win::UniqueKernelHandle;

// Prefixes drive Z: and turns each slash into a backslash, so /tmp/a.png becomes Z:\tmp\a.png.
std::wstring WindowsPathFromUnix(std::string_view unix_path) {
  std::wstring path = L"Z:" + WideFromUtf8(unix_path);
  for (wchar_t& c : path) {
    if (c == L'/')
      c = L'\\';
  }
  return path;
}

std::wstring EnvironmentVariable(const wchar_t* name) {
  wchar_t buffer[4096];
  DWORD n = GetEnvironmentVariableW(name, buffer, 4096);
  // A result of 0 means the variable is unset or empty; a result of 4096 or more is the size it
  // would need, so a value too long for the buffer is also treated as absent.
  if (n == 0 || n >= 4096)
    return {};
  return std::wstring(buffer, n);
}

// The condition is checked before the deadline, so a condition that already holds gives true even
// with a zero timeout. Otherwise it is polled every 5 ms.
bool WaitFor(const std::function<bool()>& condition, DWORD timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    if (condition())
      return true;
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
    Sleep(5);
  }
}

std::vector<std::wstring> TempFolder::Entries() const {
  std::vector<std::wstring> names;
  for (const std::string& name : Names()) {
    names.push_back(WideFromUtf8(name));
  }
  return names;
}

// Gives nullopt when the attributes cannot be read, as for a missing path. The two 32-bit halves
// are combined, so high 1 and low 5 give 4294967301.
std::optional<long long> FileLength(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
    return std::nullopt;
  return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

std::wstring ClassName(HWND window) {
  wchar_t name[256];
  int n = GetClassNameW(window, name, 256);
  return std::wstring(name, n > 0 ? n : 0);
}

// SMTO_NORMAL with a timeout means a hung or blocked target thread costs at most timeout_ms. A
// timeout or failure becomes nullopt.
std::optional<LRESULT> SendBounded(HWND window, UINT message, WPARAM w, LPARAM l,
                                   DWORD timeout_ms) {
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(window, message, w, l, SMTO_NORMAL, timeout_ms, &result)) {
    return std::nullopt;
  }
  return static_cast<LRESULT>(result);
}

// Asks for the length first and allows room for the terminator. The string is cut to what
// WM_GETTEXT reports copying, and a failed second send gives an empty string.
std::wstring Text(HWND window) {
  auto length = SendBounded(window, WM_GETTEXTLENGTH);
  if (!length || *length <= 0)
    return {};
  std::wstring text(*length + 1, L'\0');
  auto got = SendBounded(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  text.resize(got ? *got : 0);
  return text;
}

bool SetText(HWND window, std::wstring_view text) {
  // Copied because a string_view need not end in a zero, while WM_SETTEXT reads up to one.
  // WM_SETTEXT's nonzero result marks success.
  std::wstring copy(text);
  auto result = SendBounded(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(copy.c_str()));
  return result && *result;
}

LONG Style(HWND window) {
  return GetWindowLongW(window, GWL_STYLE);
}
LONG ExStyle(HWND window) {
  return GetWindowLongW(window, GWL_EXSTYLE);
}

RECT ScreenRect(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  return r;
}

RECT RectInClient(HWND child, HWND parent) {
  RECT r = ScreenRect(child);
  // The rectangle is treated as two POINTs, so both corners move from screen coordinates to the
  // parent's client coordinates.
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// Only direct children are listed, in z order from the top.
std::vector<HWND> Children(HWND parent) {
  std::vector<HWND> children;
  for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr;
       child = GetWindow(child, GW_HWNDNEXT)) {
    children.push_back(child);
  }
  return children;
}

namespace {

// Carries the process id into the callback and the matching windows back out, through the LPARAM.
struct WindowSearch {
  DWORD process_id;
  std::vector<HWND> found;
};

// Callbacks of the system's own calling convention (a lambda's pointer has
// another on 32-bit Windows).
BOOL CALLBACK CollectWindowOfProcess(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<WindowSearch*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid == search->process_id)
    search->found.push_back(window);
  return TRUE;
}

// #32770 is the dialog class used by message boxes and common dialogs. Returning FALSE stops the
// enumeration at the first visible match.
BOOL CALLBACK FindVisibleDialog(HWND window, LPARAM found) {
  if (ClassName(window) != L"#32770" || !IsWindowVisible(window))
    return TRUE;
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}

BOOL CALLBACK FindVisibleEdit(HWND child, LPARAM found) {
  if (ClassName(child) != L"Edit" || !IsWindowVisible(child))
    return TRUE;
  *reinterpret_cast<HWND*>(found) = child;
  return FALSE;
}

// Unlike FindVisibleEdit, hidden edits also count. EnumChildWindows visits descendants at every
// depth, which reaches an edit nested inside a combo box.
BOOL CALLBACK FindEditChild(HWND child, LPARAM found) {
  if (ClassName(child) != L"Edit")
    return TRUE;
  *reinterpret_cast<HWND*>(found) = child;
  return FALSE;
}

}  // namespace

// EnumWindows visits top-level windows only, hidden ones included.
std::vector<HWND> TopLevelWindowsOf(DWORD process_id) {
  WindowSearch search{process_id, {}};
  EnumWindows(CollectWindowOfProcess, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

HWND VisibleDialogOfThread(DWORD thread_id) {
  HWND found = nullptr;
  EnumThreadWindows(thread_id, FindVisibleDialog, reinterpret_cast<LPARAM>(&found));
  return found;
}

// Keeps only windows of the owner's process whose direct owner is owner. A question owned by a
// file dialog is therefore not listed for the main window.
std::vector<HWND> OwnedDialogs(HWND owner) {
  DWORD pid = 0;
  GetWindowThreadProcessId(owner, &pid);
  std::vector<HWND> dialogs;
  for (HWND window : TopLevelWindowsOf(pid)) {
    if (GetWindow(window, GW_OWNER) == owner && IsWindowVisible(window) &&
        ClassName(window) == L"#32770") {
      dialogs.push_back(window);
    }
  }
  return dialogs;
}

// True once the window's thread has taken and answered a WM_NULL, which shows it is processing
// sent messages; false on timeout.
bool Sync(HWND window, DWORD timeout_ms) {
  return SendBounded(window, WM_NULL, 0, 0, timeout_ms).has_value();
}

// SetForegroundWindow is retried on each poll until the window is in front or kWaitMs runs out.
bool BringToFront(HWND window) {
  return WaitFor(
      [&] {
        if (GetForegroundWindow() == window)
          return true;
        SetForegroundWindow(window);
        return false;
      },
      kWaitMs);
}

// Events are sent in one SendInput call as modifier down, key down, key up, modifier up, so the
// modifier wraps the key.
void PressKey(WORD vk, WORD modifier) {
  std::vector<INPUT> inputs;
  auto key = [&](WORD code, bool up) {
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = code;
    in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    inputs.push_back(in);
  };
  if (modifier)
    key(modifier, false);
  key(vk, false);
  key(vk, true);
  if (modifier)
    key(modifier, true);
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

// Each character goes as a Unicode down and up pair, so the result does not depend on the keyboard
// layout.
void TypeText(std::wstring_view text) {
  std::vector<INPUT> inputs;
  for (wchar_t c : text) {
    for (DWORD up : {DWORD{0}, DWORD{KEYEVENTF_KEYUP}}) {
      INPUT in{};
      in.type = INPUT_KEYBOARD;
      in.ki.wScan = c;
      in.ki.dwFlags = KEYEVENTF_UNICODE | up;
      inputs.push_back(in);
    }
  }
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

// Gives the focused window of another thread, or nullptr if the call fails or that thread has no
// focus.
HWND FocusedWindow(DWORD thread_id) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(thread_id, &info))
    return nullptr;
  return info.hwndFocus;
}

Program::Program(const std::wstring& program_file, const std::wstring& folder,
                 const std::wstring& current_directory, std::optional<WORD> show_command) {
  // With no separator, find_last_of returns npos, and npos + 1 wraps to 0, so the whole string is
  // taken as the name.
  std::wstring name = program_file.substr(program_file.find_last_of(L"\\/") + 1);
  std::wstring file = folder + L"\\" + name;
  // If the copy or the start fails, process_ stays empty, so the destructor and WaitForExit do
  // nothing.
  if (!CopyFileW(program_file.c_str(), file.c_str(), FALSE))
    return;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (show_command) {
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = *show_command;
  }
  PROCESS_INFORMATION info{};
  // The file is quoted so that a folder with spaces stays a single argument.
  std::wstring command_line = L"\"" + file + L"\"";
  if (!dashtab::testing::StartProcess(file.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0,
                                      nullptr, current_directory.c_str(), &startup, &info)) {
    return;
  }
  // The thread handle is not needed and is closed at the end of the scope; the process handle is
  // kept.
  UniqueKernelHandle thread(info.hThread);
  process_.reset(info.hProcess);
  process_id_ = info.dwProcessId;
}

Program::~Program() {
  // A zero-time wait that times out means the process is still running. Only then is it
  // terminated, with a wait of up to kWaitMs for it to end.
  if (process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) {
    TerminateProcess(process_.get(), 1);
    WaitForSingleObject(process_.get(), kWaitMs);
  }
}

// Matches only visible top-level windows of the process whose caption equals caption exactly. It
// gives nullptr if none appears within WaitFor's time.
HWND Program::WaitForWindow(std::wstring_view caption) {
  HWND found = nullptr;
  WaitFor([&] {
    for (HWND window : TopLevelWindowsOf(process_id_)) {
      wchar_t text[256];
      int n = GetWindowTextW(window, text, 256);
      if (IsWindowVisible(window) && std::wstring_view(text, n > 0 ? n : 0) == caption) {
        found = window;
        return true;
      }
    }
    return false;
  });
  return found;
}

std::optional<DWORD> Program::WaitForExit(DWORD timeout_ms) {
  if (!process_ || WaitForSingleObject(process_.get(), timeout_ms) != WAIT_OBJECT_0) {
    return std::nullopt;
  }
  DWORD code = 0;
  GetExitCodeProcess(process_.get(), &code);
  return code;
}

// Collects the visible children in z order: button texts with their IDs, static texts joined into
// one string, and whether an icon is shown.
MessageBoxContents ReadMessageBox(HWND box) {
  MessageBoxContents contents;
  wchar_t caption[1024];
  int n = GetWindowTextW(box, caption, 1024);
  contents.caption.assign(caption, n > 0 ? n : 0);
  for (HWND child : Children(box)) {
    if (!IsWindowVisible(child))
      continue;
    std::wstring kind = ClassName(child);
    if (kind == L"Button") {
      contents.buttons.push_back(Text(child));
      contents.button_ids.push_back(GetDlgCtrlID(child));
    } else if (kind == L"Static") {
      if ((Style(child) & SS_TYPEMASK) == SS_ICON) {
        // The box keeps its icon control without an icon when it shows none.
        if (SendBounded(child, STM_GETICON).value_or(0) != 0)
          contents.has_icon = true;
      } else if (!Text(child).empty()) {
        contents.text += Text(child);
      }
    }
  }
  return contents;
}

void PressDialogButton(HWND dialog, int id) {
  // Posted rather than sent, so the caller does not block when the button starts a modal loop or
  // closes the dialog.
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

HWND FileNameField(HWND dialog) {
  // The Explorer-style dialogs keep the field as cmb13, a combo box (under
  // Wine inside a ComboBoxEx32) with the edit box somewhere inside, or as edt1.
  HWND field = GetDlgItem(dialog, 0x47c);
  if (field == nullptr)
    field = GetDlgItem(dialog, 0x480);
  if (field == nullptr || ClassName(field) == L"Edit")
    return field;
  // The field found is a combo box, so the edit is searched for among its descendants; nullptr if
  // none is there.
  HWND edit = nullptr;
  EnumChildWindows(field, FindEditChild, reinterpret_cast<LPARAM>(&edit));
  return edit;
}

// Buttons are told apart by caption. For the other kinds, the last child of that kind in z order
// wins.
MainWindowControls FindControls(HWND window) {
  MainWindowControls controls;
  controls.window = window;
  for (HWND child : Children(window)) {
    const std::wstring kind = ClassName(child);
    const std::wstring text = Text(child);
    if (kind == L"Button" && text == L"选择文件")
      controls.choose = child;
    if (kind == L"Button" && text == L"开始转换")
      controls.start = child;
    if (kind == L"Edit")
      controls.edit = child;
    if (kind == L"ComboBox")
      controls.combo = child;
    if (kind == L"Static")
      controls.label = child;
  }
  return controls;
}

// The text and selection are set synchronously, then BM_CLICK is posted so the caller is not held
// up by whatever the click opens. has_value checks only that the send was answered, not that the
// index was accepted.
bool ClickStart(const MainWindowControls& controls, const std::wstring& source, int selection) {
  if (!SetText(controls.edit, source) ||
      !SendBounded(controls.combo, CB_SETCURSEL, selection).has_value()) {
    return false;
  }
  return PostMessageW(controls.start, BM_CLICK, 0, 0) != FALSE;
}

HWND WaitForOwnedDialog(HWND owner, const std::function<bool(HWND)>& which, DWORD timeout_ms) {
  HWND found = nullptr;
  WaitFor(
      [&] {
        for (HWND dialog : OwnedDialogs(owner)) {
          if (which(dialog)) {
            found = dialog;
            return true;
          }
        }
        return false;
      },
      timeout_ms);
  return found;
}

std::wstring Caption(HWND window) {
  wchar_t caption[1024];
  const int n = GetWindowTextW(window, caption, 1024);
  return std::wstring(caption, n > 0 ? n : 0);
}

// Fills the name field and presses OK, then answers Yes to any question the dialog owns until the
// dialog is destroyed. It gives false if there is no field or the dialog stays open past the wait.
bool ConfirmFileDialog(HWND dialog, const std::wstring& name) {
  HWND field = FileNameField(dialog);
  if (!field || !SetText(field, name))
    return false;
  PressDialogButton(dialog, IDOK);
  return WaitFor([&] {
    // The question before replacing a file is owned by the dialog.
    for (HWND question : OwnedDialogs(dialog)) {
      PressDialogButton(question, IDYES);
    }
    return !IsWindow(dialog);
  });
}

HWND FolderField(HWND dialog) {
  HWND edit = nullptr;
  EnumChildWindows(dialog, FindVisibleEdit, reinterpret_cast<LPARAM>(&edit));
  return edit;
}

bool ConfirmFolderDialog(HWND dialog, const std::wstring& folder) {
  HWND field = FolderField(dialog);
  if (!field || !SetText(field, folder))
    return false;
  PressDialogButton(dialog, IDOK);
  return WaitFor([&] { return !IsWindow(dialog); });
}

// Each path is quoted and the paths are separated by single spaces, so {a, b} gives "a" "b"; an
// empty list gives an empty string.
std::wstring QuotedList(const std::vector<std::wstring>& paths) {
  std::wstring list;
  for (const std::wstring& path : paths) {
    list += (list.empty() ? L"\"" : L" \"") + path + L"\"";
  }
  return list;
}

// Works only when DASHTAB_SCREENSHOTS is set. It gives the picture's Unix path, or an empty string
// when no picture was made.
std::string SaveScreenshot(std::string_view name, RECT area) {
  std::string folder = Utf8FromWide(EnvironmentVariable(L"DASHTAB_SCREENSHOTS"));
  if (folder.empty())
    return {};
  std::string file = folder + "/" + std::string(name) + ".png";
  std::string part = folder + "/" + std::string(name) + ".part.png";
  // The old picture is deleted first, so it cannot satisfy the wait for the new one.
  DeleteFileW(WindowsPathFromUnix(file).c_str());
  // Wine starts a Unix program given by its Unix path through drive Z:, but
  // its handle cannot be waited for: the picture is written under another
  // name and renamed when done, and the driver waits for the final name.
  std::wstring shell = WindowsPathFromUnix("/bin/sh");
  // The crop is WIDTHxHEIGHT+X+Y taken from the rectangle, so left 10, top 20, right 310, bottom
  // 220 gives 300x200+10+20.
  std::wstring command =
      L"sh -c \"import -window root -crop " + std::to_wstring(area.right - area.left) + L"x" +
      std::to_wstring(area.bottom - area.top) + L"+" + std::to_wstring(area.left) + L"+" +
      std::to_wstring(area.top) + L" +repage '" + WideFromUtf8(part) + L"' && mv '" +
      WideFromUtf8(part) + L"' '" + WideFromUtf8(file) + L"'\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(shell.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &info)) {
    return {};
  }
  UniqueKernelHandle thread(info.hThread);
  UniqueKernelHandle process(info.hProcess);
  bool made = WaitFor([&] { return FileLength(WindowsPathFromUnix(file)).has_value(); });
  return made ? file : std::string();
}

}  // namespace e2e
