#include "app/file_dialog.h"

#include <commdlg.h>

#include <string>

#include "platform/windows/utf16.h"

namespace dashtab::app {

DialogResult FileDialog::Open(HWND owner) {
  // The W dialogs, so that the room is counted in characters, as the
  // system counts a path, whatever the script. The initial name is given
  // whole, or not at all when it cannot fit: never cut short.
  std::wstring buffer = win::WideFromUtf8(file_name_.view());
  if (buffer.size() >= path_room_) {
    buffer.clear();
  }
  buffer.resize(path_room_, L'\0');

  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = owner;
  dialog.lpstrFile = buffer.data();
  dialog.nMaxFile = static_cast<DWORD>(buffer.size());
  // The current directory is deliberately not kept (no OFN_NOCHANGEDIR):
  // a confirmed dialog moves it to the chosen folder.
  dialog.Flags = OFN_HIDEREADONLY | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_OVERWRITEPROMPT |
                 OFN_EXPLORER | OFN_ENABLESIZING;

  const BOOL confirmed =
      type_ == DialogType::Save ? GetSaveFileNameW(&dialog) : GetOpenFileNameW(&dialog);
  if (!confirmed) {
    return CommDlgExtendedError() == FNERR_BUFFERTOOSMALL ? DialogResult::kPathTooLong
                                                          : DialogResult::kCancelled;
  }
  buffer.resize(buffer.find(L'\0'));
  file_name_ = Text(win::Utf8FromWide(buffer));
  return DialogResult::kConfirmed;
}

}  // namespace dashtab::app
