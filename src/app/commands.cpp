#include "app/commands.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/conversion_job.h"
#include "app/folder_dialog.h"
#include "app/list_conversion.h"
#include "app/path_list.h"
#include "app/thread_control_instance.h"
#include "platform/windows/files.h"
#include "platform/windows/handle.h"
#include "platform/windows/long_path.h"
#include "platform/windows/message_box.h"
#include "platform/stream_files.h"
#include "platform/windows/utf16.h"

namespace dashtab::app {
namespace {

// The full path of `path` against the current directory as it is now. The
// dialogs move the current directory, so a typed relative path is pinned
// down before one opens; the path itself when it cannot be resolved.
Text FullPath(const Text& path) {
  const std::wstring full = win::FullPath(win::WideFromUtf8(path.view()));
  return full.empty() ? path : Text(win::Utf8FromWide(full));
}

bool IsFile(const Text& path) {
  return win::KindOfPath(path) == win::PathKind::kFile;
}

std::string_view NameOf(std::string_view path) {
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A file's name as Windows matches it: without regard to case.
std::wstring NameKey(std::string_view path) {
  std::wstring name = win::WideFromUtf8(NameOf(path));
  CharUpperBuffW(name.data(), static_cast<DWORD>(name.size()));
  return name;
}

// The sources that would write one output, in the list's order; each
// group of them listed whole.
std::vector<std::string> ClashingSources(const std::vector<ConversionJob>& files) {
  std::map<std::wstring, std::vector<std::string>> by_name;
  for (const ConversionJob& file : files) {
    if (IsFile(file.source_path)) {
      by_name[NameKey(file.source_path.view())].emplace_back(file.source_path.view());
    }
  }
  std::vector<std::string> clashing;
  for (const ConversionJob& file : files) {
    auto group = by_name.find(NameKey(file.source_path.view()));
    if (group != by_name.end() && group->second.size() > 1) {
      clashing.insert(clashing.end(), group->second.begin(), group->second.end());
      by_name.erase(group);
    }
  }
  return clashing;
}

void RefuseNameClash(HWND owner, const std::vector<std::string>& clashing) {
  std::string text = kNameClashText + FirstListed(clashing, "\n");
  win::ShowMessageBox(Text(std::move(text)), MB_OK | MB_ICONERROR, Text(kNameClashCaption), owner);
}

// The question before any file in the folder is replaced, all of them at
// once: true when nothing would be, or the user agreed.
bool MayReplace(HWND owner, const std::vector<ConversionJob>& files) {
  std::size_t sources = 0;
  std::size_t others = 0;
  for (const ConversionJob& file : files) {
    if (file.output_is_source) {
      ++sources;
    } else if (IsFile(file.source_path) && IsFile(file.output_path)) {
      ++others;
    }
  }
  if (sources == 0 && others == 0) {
    return true;
  }
  std::string text;
  if (sources > 0) {
    text = "所选文件夹就是源文件所在的文件夹：" + std::to_string(sources) +
           " 个源文件将被替换为转换后的内容。\n";
  }
  if (others > 0) {
    text += "文件夹中已有 " + std::to_string(others) + " 个同名文件，它们将被替换。\n";
  }
  text += "要替换吗？";
  return win::ShowMessageBox(Text(std::move(text)), MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2,
                             Text(kReplaceCaption), owner) == win::kAnswerYes;
}

// Starts `job` on its own thread through `start_thread`, with 按钮1
// disabled meanwhile; the thread takes the job over when it starts.
template <class Job>
void StartJob(MainWindow& window, std::unique_ptr<Job> job, LPTHREAD_START_ROUTINE routine,
              const ThreadStarter& start_thread) {
  window.WriteProperty(Control::按钮1, BoolProperty::Disabled, true);
  win::UniqueKernelHandle thread;
  if (start_thread(routine, reinterpret_cast<INT_PTR>(job.get()), thread.put())) {
    job.release();
  }
  thread.reset();
  window.WriteProperty(Control::按钮1, BoolProperty::Disabled, false);
}

// Several files into one folder, each under its own name.
void StartListCommand(MainWindow& window, const std::vector<std::string>& typed,
                      const ThreadStarter& start_thread) {
  auto job = std::make_unique<ListConversionJob>();
  bool any_exists = false;
  for (const std::string& path : typed) {
    any_exists = any_exists || win::FileExists(Text(path));
    job->files.emplace_back().source_path = FullPath(Text(path));
  }
  if (!any_exists) {
    return;
  }
  std::optional<Text> folder = ChooseFolder(window.hwnd(), kFolderDialogTitle);
  if (!folder) {
    return;
  }
  job->folder = std::move(*folder);
  job->owner = window.hwnd();
  const int selection = window.ReadProperty(Control::组合框1, IntProperty::CurrentSelection);
  const std::string_view separator = job->folder.view().ends_with('\\') ? "" : "\\";
  for (ConversionJob& file : job->files) {
    file.selection = selection;
    file.owner = window.hwnd();
    file.output_path =
        ConcatTexts({job->folder.view(), separator, NameOf(file.source_path.view())});
    file.output_is_source =
        SameFile(std::string(file.source_path.view()), std::string(file.output_path.view()));
  }
  if (const std::vector<std::string> clashing = ClashingSources(job->files); !clashing.empty()) {
    RefuseNameClash(window.hwnd(), clashing);
    return;
  }
  if (!MayReplace(window.hwnd(), job->files)) {
    return;
  }
  StartJob(window, std::move(job), &ListConversionThreadEntry, start_thread);
}

}  // namespace

void ChooseFileCommand(MainWindow& window) {
  window.WriteProperty(Control::通用对话框1, IntProperty::DialogType, 0);
  if (!window.OpenDialog(Control::通用对话框1)) {
    return;
  }
  window.WriteProperty(Control::编辑框1, TextProperty::Text,
                       window.ReadProperty(Control::通用对话框1, TextProperty::FileName));
}

bool StartOnTheThreadControl(LPTHREAD_START_ROUTINE routine, INT_PTR parameter,
                             HANDLE* handle_out) {
  return TheThreadControl->Start(routine, parameter, handle_out);
}

void StartCommand(MainWindow& window, const ThreadStarter& start_thread) {
  const Text typed = window.ReadProperty(Control::编辑框1, TextProperty::Text);
  const std::vector<std::string> paths = ParsePathList(typed.view());
  if (paths.size() > 1) {
    StartListCommand(window, paths, start_thread);
    return;
  }
  // One path, quoted or not, is the single file.
  const Text typed_source = paths.empty() ? typed : Text(paths.front());
  if (!win::FileExists(typed_source)) {
    return;
  }
  auto job = std::make_unique<ConversionJob>();
  job->source_path = FullPath(typed_source);

  window.WriteProperty(Control::通用对话框1, IntProperty::DialogType, 1);
  window.WriteProperty(Control::通用对话框1, TextProperty::FileName, kOfferedOutputName);
  if (!window.OpenDialog(Control::通用对话框1)) {
    return;
  }
  job->output_path = window.ReadProperty(Control::通用对话框1, TextProperty::FileName);
  job->selection = window.ReadProperty(Control::组合框1, IntProperty::CurrentSelection);
  job->owner = window.hwnd();
  // Identity, not spelling: another path to the source is the source too.
  job->output_is_source =
      SameFile(std::string(job->source_path.view()), std::string(job->output_path.view()));
  if (!job->output_is_source) {
    // The output exists, empty, before the job runs; a failure shows later
    // as the job's own failed write.
    win::WriteFileBytes(job->output_path, ByteSet());
  }
  StartJob(window, std::move(job), &ConversionThreadEntry, start_thread);
}

}  // namespace dashtab::app
