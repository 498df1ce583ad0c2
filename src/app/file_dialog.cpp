#include "app/file_dialog.h"

#include <commdlg.h>

#include <string>
#include <vector>

#include "app/path_list.h"
#include "platform/windows/utf16.h"

namespace dashtab::app {
namespace {

// The open dialog's answer. One file: its full path, as always. Several:
// the folder, then each name, each with its zero, and one more zero; the
// offset of the first name then follows a zero instead of a backslash.
std::vector<std::string> ChosenPaths(const std::wstring& buffer, WORD first_name) {
  if (first_name == 0 || buffer[first_name - 1] != L'\0') {
    return {win::Utf8FromWide(buffer.substr(0, buffer.find(L'\0')))};
  }
  std::wstring folder = buffer.substr(0, first_name - 1);
  if (!folder.ends_with(L'\\')) {
    folder += L'\\';
  }
  std::vector<std::string> paths;
  for (std::size_t at = first_name; at < buffer.size() && buffer[at] != L'\0';) {
    const std::size_t end = buffer.find(L'\0', at);
    paths.push_back(win::Utf8FromWide(folder + buffer.substr(at, end - at)));
    at = end + 1;
  }
  return paths;
}

// The name the dialog starts from: of a list, its first path, whose folder
// the dialog then opens in.
std::wstring InitialName(const Text& file_name) {
  const std::vector<std::string> paths = ParsePathList(file_name.view());
  return win::WideFromUtf8(paths.size() > 1 ? std::string_view(paths.front()) : file_name.view());
}

}  // namespace

DialogResult FileDialog::Open(HWND owner) {
  // The W dialogs, so that the room is counted in characters, as the
  // system counts a path, whatever the script. The initial name is given
  // whole, or not at all when it cannot fit: never cut short.
  std::wstring buffer = InitialName(file_name_);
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
  // Several files may be chosen to open (Ctrl- or Shift-click), never to save.
  if (type_ == DialogType::Open) {
    dialog.Flags |= OFN_ALLOWMULTISELECT;
  }

  const BOOL confirmed =
      type_ == DialogType::Save ? GetSaveFileNameW(&dialog) : GetOpenFileNameW(&dialog);
  if (!confirmed) {
    return CommDlgExtendedError() == FNERR_BUFFERTOOSMALL ? DialogResult::kPathTooLong
                                                          : DialogResult::kCancelled;
  }
  file_name_ = Text(FormatPathList(ChosenPaths(buffer, dialog.nFileOffset)));
  return DialogResult::kConfirmed;
}

}  // namespace dashtab::app
