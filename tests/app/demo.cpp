// dashtab_demo: converts one file through the window as a user would, for
// `make run` on a machine without a display (tools/run). It starts a copy
// of dashtab.exe in the output's folder, types the source path, picks
// "----转制表符", clicks "开始转换", confirms the save dialog with the output
// path and closes the box and the window, on the same driver as the
// end-to-end tests. With DASHTAB_SCREENSHOTS set it saves the window, the
// save dialog and the box there as PNG files.
//
//   dashtab_demo.exe <dashtab.exe> <source> <output>
#include <cstdio>
#include <string>

#include "window_driver.h"

namespace {

using namespace e2e;

// The steps take longer on a machine busy with other work than a test may.
constexpr DWORD kStepMs = 30000;

int Fail(const char* what) {
  std::fprintf(stderr, "dashtab_demo: %s\n", what);
  return 1;
}

void Screenshot(const char* name, HWND window) {
  Sync(window);
  SaveScreenshot(name, ScreenRect(window));
}

std::wstring FolderOf(const std::wstring& path) {
  return path.substr(0, path.find_last_of(L"\\/"));
}

bool IsBox(HWND dialog) {
  return FileNameField(dialog) == nullptr;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4)
    return Fail("usage: dashtab_demo <dashtab.exe> <source> <output>");
  const std::wstring source = argv[2], output = argv[3];
  Program program(argv[1], FolderOf(output), FolderOf(output));
  if (!program.Started())
    return Fail("could not start dashtab.exe");
  const MainWindowControls controls = FindControls(program.WaitForWindow(L"----转为制表符"));
  if (!controls.window || !controls.Complete())
    return Fail("the window did not appear with its controls");

  SetText(controls.edit, source);
  SendBounded(controls.combo, CB_SETCURSEL, 0);
  Screenshot("window", controls.window);
  if (!ClickStart(controls, source, 0))
    return Fail("could not click 开始转换");
  HWND save = WaitForOwnedDialog(
      controls.window, [](HWND d) { return FileNameField(d) != nullptr; }, kStepMs);
  if (!save)
    return Fail("the save dialog did not appear");
  SetText(FileNameField(save), output);
  Sleep(500);  // the dialog fills its list after it is shown
  Screenshot("save-dialog", save);
  if (!ConfirmFileDialog(save, output))
    return Fail("the save dialog did not close");

  HWND box = WaitForOwnedDialog(controls.window, IsBox, kStepMs);
  if (!box)
    return Fail("no box came after the conversion");
  RECT area = ScreenRect(box);
  const RECT window = ScreenRect(controls.window);
  UnionRect(&area, &area, &window);
  Sync(box);
  SaveScreenshot("completion-box", area);
  const MessageBoxContents contents = ReadMessageBox(box);
  PressDialogButton(box, IDOK);
  WaitFor([&] { return !IsWindow(box); }, kStepMs);

  PostMessageW(controls.window, WM_CLOSE, 0, 0);
  const std::optional<DWORD> exit_code = program.WaitForExit(kStepMs);
  if (!exit_code)
    return Fail("dashtab.exe did not end");
  // The texts go out as UTF-8, whatever the console's code page.
  std::printf("box: %s\n%s\ndashtab.exe exit code: %lu\n", Utf8FromWide(contents.caption).c_str(),
              Utf8FromWide(contents.text).c_str(), *exit_code);
  return *exit_code == 0 && contents.caption.starts_with(L"替换成功") ? 0 : 1;
}
