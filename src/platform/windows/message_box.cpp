/*
 * Shows the system message box and translates the ID of the button that closed it into the
 * program's MessageAnswer numbers.
 */
#include "platform/windows/message_box.h"

#include <string>

#include "platform/windows/utf16.h"

namespace dashtab::win {
namespace {

int AnswerFromSystem(int id) {
  switch (id) {
    case IDCANCEL:
      return kAnswerCancel;
    case IDABORT:
      return kAnswerAbort;
    case IDRETRY:
      return kAnswerRetry;
    case IDIGNORE:
      return kAnswerIgnore;
    case IDYES:
      return kAnswerYes;
    case IDNO:
      return kAnswerNo;
    default:  // IDOK, a failure (0) and anything unlisted
      return kAnswerOk;
  }
}

}  // namespace

int ShowMessageBox(const Text& message, int buttonsAndIcon, const std::optional<Text>& caption,
                   std::optional<HWND> owner) {
  UINT style = static_cast<UINT>(buttonsAndIcon);
  // Without an owner a task-modal box still disables the thread's top-level windows until it
  // closes.
  if (!(style & MB_SYSTEMMODAL)) {
    style |= MB_TASKMODAL;
  }
  // An absent caption takes the fixed default; both texts go to MessageBoxW as UTF-16.
  const std::wstring title = WideFromUtf8(caption ? caption->view() : std::string_view("信息："));
  return AnswerFromSystem(MessageBoxW(owner.value_or(nullptr), WideFromUtf8(message.view()).c_str(),
                                      title.c_str(), style));
}

}  // namespace dashtab::win
