// Drives the window program from another process as a user would: starts
// it in a folder of its own, finds its window, controls and dialogs, types
// into them, clicks and presses keys, and reads back what they show.
// Wide (W) functions throughout, so the driver depends on no code page;
// every wait is bounded, so a hung window fails a test instead of hanging it.
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/windows/handle.h"
#include "platform/windows/utf16.h"
#include "support/file_bytes.h"
#include "support/temp_folder.h"

namespace e2e {

// Generous for a shared machine, short enough to fail a hung test quickly.
inline constexpr DWORD kWaitMs = 20000;

using dashtab::testing::ReadBytes;
using dashtab::testing::WriteBytes;
using dashtab::win::Utf8FromWide;
using dashtab::win::WideFromUtf8;

// A Unix path given by the build, as the Wine process sees it (drive Z:).
std::wstring WindowsPathFromUnix(std::string_view unix_path);
std::wstring EnvironmentVariable(const wchar_t* name);

// Polls the condition until it holds or the time runs out.
bool WaitFor(const std::function<bool()>& condition, DWORD timeout_ms = kWaitMs);

// The tests' folder, seen in wide strings as the W functions take them.
// Its name is Chinese on purpose: every path the program handles then goes
// through its code page, and a wrong one shows at once.
class TempFolder : public dashtab::testing::TempFolder {
 public:
  TempFolder() : dashtab::testing::TempFolder("dashtab 测试") {}
  std::wstring Path() const { return path().wstring(); }
  std::wstring File(std::wstring_view name) const { return (path() / name).wstring(); }
  std::vector<std::wstring> Entries() const;
};

std::optional<long long> FileLength(const std::wstring& path);

// Window queries that work across processes.
std::wstring ClassName(HWND window);
std::wstring Text(HWND window);  // WM_GETTEXT, bounded
bool SetText(HWND window, std::wstring_view text);
LONG Style(HWND window);
LONG ExStyle(HWND window);
RECT ScreenRect(HWND window);
RECT RectInClient(HWND child, HWND parent);  // the child's outer rect in parent client coords
std::vector<HWND> Children(HWND parent);     // direct children
std::vector<HWND> TopLevelWindowsOf(DWORD process_id);
// The first visible "#32770" window (a dialog or message box) of the thread,
// or null.
HWND VisibleDialogOfThread(DWORD thread_id);
// Visible "#32770" windows owned by owner, optionally matching a predicate.
std::vector<HWND> OwnedDialogs(HWND owner);
// Returns once the window's thread has handled everything sent before; false on time-out.
bool Sync(HWND window, DWORD timeout_ms = kWaitMs);
// Sends a message and waits a bounded time for the answer.
std::optional<LRESULT> SendBounded(HWND window, UINT message, WPARAM w = 0, LPARAM l = 0,
                                   DWORD timeout_ms = kWaitMs);

// Keys through the system's input queue, to whichever window is in front.
bool BringToFront(HWND window);
// The key with a modifier (VK_SHIFT, VK_MENU) held down, or none.
void PressKey(WORD vk, WORD modifier = 0);
// Types text as characters (as an input method delivers them), whatever the keyboard.
void TypeText(std::wstring_view text);
HWND FocusedWindow(DWORD thread_id);

// A copy of the program in its own folder, started and ended by the test.
class Program {
 public:
  // Copies the program file into folder and starts the copy with the given
  // current directory, and with a show command when one is given (as a
  // shortcut's "Run: Maximized" does).
  Program(const std::wstring& program_file, const std::wstring& folder,
          const std::wstring& current_directory, std::optional<WORD> show_command = std::nullopt);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool Started() const { return process_.valid(); }
  // The top-level window with this caption, waited for.
  HWND WaitForWindow(std::wstring_view caption);
  // The exit code once the process has ended, nothing on time-out.
  std::optional<DWORD> WaitForExit(DWORD timeout_ms = kWaitMs);

 private:
  dashtab::win::UniqueKernelHandle process_;
  DWORD process_id_ = 0;
};

// A system open or save dialog, or a message box: both are "#32770" windows.
struct MessageBoxContents {
  std::wstring caption;
  std::wstring text;
  std::vector<std::wstring> buttons;  // texts of the visible buttons
  std::vector<int> button_ids;
  bool has_icon = false;
};
MessageBoxContents ReadMessageBox(HWND box);
// Clicks a dialog's button as a click would: WM_COMMAND posted to the dialog,
// so a nested question that it opens cannot block the driver.
void PressDialogButton(HWND dialog, int id);

// The file name field of an open or save dialog, null when it has none.
HWND FileNameField(HWND dialog);

// The controls of the program's main window, found by their kinds and texts.
struct MainWindowControls {
  HWND window = nullptr;
  HWND choose = nullptr;  // 按钮2 "选择文件"
  HWND start = nullptr;   // 按钮1 "开始转换"
  HWND edit = nullptr;    // 编辑框1
  HWND combo = nullptr;   // 组合框1
  HWND label = nullptr;   // 标签1
  bool Complete() const { return choose && start && edit && combo && label; }
};
MainWindowControls FindControls(HWND window);

// Gives the source and the direction as a user would, then clicks 开始转换.
// The click is posted: it opens a modal dialog, and a sent click would not
// return until the dialog closed. (The direction is chosen with
// CB_SETCURSEL, which works across processes under Wine, unlike reading
// the list's items.)
bool ClickStart(const MainWindowControls& controls, const std::wstring& source, int selection);

// The first visible dialog or box owned by `owner` for which `which` holds,
// waited for; null when none came in time.
HWND WaitForOwnedDialog(HWND owner, const std::function<bool(HWND)>& which,
                        DWORD timeout_ms = kWaitMs);
std::wstring Caption(HWND window);

// Types the name into an open or save dialog and presses OK, answering Yes
// when the dialog asks before replacing an existing file; true once the
// dialog has closed.
bool ConfirmFileDialog(HWND dialog, const std::wstring& name);

// The folder picker's field for a typed path (the first visible edit box
// inside it), null when it has none.
HWND FolderField(HWND dialog);
// Types the folder's full path into the folder picker and presses OK; true
// once the picker has closed.
bool ConfirmFolderDialog(HWND dialog, const std::wstring& folder);

// Several paths as the path field shows a list of them: each quoted, a
// space between.
std::wstring QuotedList(const std::vector<std::wstring>& paths);

// Saves a PNG of the screen area, through ImageMagick on the Unix side.
// Returns the Unix path of the file, empty when it could not be made.
std::string SaveScreenshot(std::string_view name, RECT area);

}  // namespace e2e
