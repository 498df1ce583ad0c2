#include "app/folder_dialog.h"

#include <shobjidl.h>

#include "platform/windows/com.h"
#include "platform/windows/utf16.h"

namespace dashtab::app {

std::optional<Text> ChooseFolder(HWND owner, const Text& title) {
  const win::ComApartment apartment;
  win::ComPtr<IFileOpenDialog> dialog;
  if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                              __uuidof(IFileOpenDialog), dialog.put_void()))) {
    return std::nullopt;
  }
  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  // Folders on the disk only: a library or a phone has no path to write to.
  dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
  dialog->SetTitle(win::WideFromUtf8(title.view()).c_str());
  if (FAILED(dialog->Show(owner))) {  // cancelled, among others
    return std::nullopt;
  }
  win::ComPtr<IShellItem> chosen;
  win::CoTaskString path;
  if (FAILED(dialog->GetResult(chosen.put())) ||
      FAILED(chosen->GetDisplayName(SIGDN_FILESYSPATH, path.put())) || path.get() == nullptr) {
    return std::nullopt;
  }
  return Text(win::Utf8FromWide(path.get()));
}

}  // namespace dashtab::app
