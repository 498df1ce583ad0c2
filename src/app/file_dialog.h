// 通用对话框1: the window's file dialog component. It has no window of its
// own; it keeps the dialog type and the file name between openings and
// opens the system's open or save dialog on demand.
#pragma once

#include <windows.h>

#include <cstddef>

#include "core/text.h"
#include "platform/windows/long_path.h"

namespace dashtab::app {

enum class DialogType : int { Open = 0, Save = 1 };

// How a dialog closed.
enum class DialogResult {
  kConfirmed,    // OK: the file name is the chosen full path, or several in a list
  kCancelled,    // Cancel, the close box, Esc, or no dialog could be shown
  kPathTooLong,  // OK, but the chosen path did not fit the name buffer
};

class FileDialog {
 public:
  // `path_room`: the characters the dialog may hand back, its zero
  // included; room for the longest path the system has unless a test asks
  // for less.
  explicit FileDialog(std::size_t path_room = win::kLongestPath) : path_room_(path_room) {}

  DialogType type() const { return type_; }
  void set_type(DialogType type) { type_ = type; }
  const Text& file_name() const { return file_name_; }
  void set_file_name(Text name) { file_name_ = std::move(name); }

  // Shows the dialog of the current type, modal over `owner`, starting from
  // the current file name, whole (of a list, its first path). The file name
  // changes only when the dialog is confirmed: several files chosen to open
  // give the list of their full paths (app/path_list.h).
  DialogResult Open(HWND owner);

 private:
  std::size_t path_room_;
  DialogType type_ = DialogType::Open;
  Text file_name_;
};

}  // namespace dashtab::app
