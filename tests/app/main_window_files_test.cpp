// Files reaching MainWindow in the test's own process: dropped onto it
// (with a dropped-files handle made here, as the shell makes one), and
// chosen in a dialog that cannot hand the path back.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/commands.h"
#include "app/conversion_job.h"
#include "app/main_window.h"
#include "pump_messages.h"
#include "window_driver.h"

namespace dashtab::app {
namespace {

using e2e::Utf8FromWide;

// A dropped-files handle as the shell makes one: the DROPFILES header, then
// each name with its zero and one more zero at the end. The window that
// receives it frees it.
HDROP MakeDrop(const std::vector<std::wstring>& paths) {
  std::wstring names;
  for (const std::wstring& path : paths) {
    names += path;
    names += L'\0';
  }
  names += L'\0';
  const std::size_t size = sizeof(DROPFILES) + names.size() * sizeof(wchar_t);
  HGLOBAL memory = GlobalAlloc(GHND, size);
  auto* header = static_cast<DROPFILES*>(GlobalLock(memory));
  header->pFiles = sizeof(DROPFILES);
  header->fWide = TRUE;
  std::copy(names.begin(), names.end(), reinterpret_cast<wchar_t*>(header + 1));
  GlobalUnlock(memory);
  return static_cast<HDROP>(memory);
}

class MainWindowFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(window_.LoadWindow()); }

  std::wstring File(std::wstring_view name) const { return folder_.File(name); }

  std::string FieldText() const {
    return std::string(window_.ReadProperty(Control::编辑框1, TextProperty::Text).view());
  }
  std::string DialogFileName() const {
    return std::string(window_.ReadProperty(Control::通用对话框1, TextProperty::FileName).view());
  }

  e2e::TempFolder folder_;
  int clicks_ = 0;
  // Room for 40 characters in the dialogs, so that a path of the test's
  // folder does not fit.
  MainWindow window_{MainWindowEvents{.choose_file_clicked = [this](MainWindow&) { ++clicks_; },
                                      .start_clicked = [this](MainWindow&) { ++clicks_; },
                                      .destroyed = {}},
                     40};
};

TEST_F(MainWindowFilesTest, TheWholeWindowTakesDroppedFiles) {
  EXPECT_TRUE(GetWindowLongW(window_.hwnd(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
}

// Dropped files are taken as if chosen with 选择文件: the path field shows
// one file's path, or several files' paths as a list, and the next dialog
// starts from it. Folders are passed over. Nothing else happens.
TEST_F(MainWindowFilesTest, ADroppedFileFillsThePathField) {
  // Deep enough that its path is over 260 bytes in UTF-8.
  std::wstring deep = folder_.Path();
  for (const wchar_t* name :
       {L"二零二六年度各门店销售数据汇总与分析", L"经财务部门与审计部门复核以后的最终版本",
        L"华东大区各城市门店按月份整理的明细", L"第四季度十月十一月十二月"}) {
    deep += L"\\";
    deep += name;
    ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr));
  }
  const std::wstring file = deep + L"\\门店销售明细源文件.txt";
  const std::wstring second = File(L"第二个.txt");
  const std::wstring third = File(L"第 三 个.txt");
  const std::wstring folder = File(L"文件夹");
  e2e::WriteBytes(file, "a----b");
  e2e::WriteBytes(second, "c");
  e2e::WriteBytes(third, "d");
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  ASSERT_GT(Utf8FromWide(file).size(), 260u);

  struct Case {
    const char* name;
    std::vector<std::wstring> dropped;
    std::wstring taken;  // empty: the field keeps its text
  };
  const Case cases[] = {
      {"one file", {file}, file},
      {"several files: the list", {second, file, third}, e2e::QuotedList({second, file, third})},
      {"a folder: passed over", {folder, file}, file},
      {"folders among several: passed over",
       {second, folder, third},
       e2e::QuotedList({second, third})},
      {"only a folder: nothing", {folder}, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window_.WriteProperty(Control::编辑框1, TextProperty::Text, "typed before");
    window_.WriteProperty(Control::通用对话框1, TextProperty::FileName, "before.txt");
    SendMessageW(window_.hwnd(), WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop(c.dropped)), 0);
    const std::string taken = c.taken.empty() ? "" : Utf8FromWide(c.taken);
    EXPECT_EQ(FieldText(), c.taken.empty() ? "typed before" : taken);
    EXPECT_EQ(DialogFileName(), c.taken.empty() ? "before.txt" : taken);
  }
  EXPECT_EQ(clicks_, 0) << "a drop ran a command";
  EXPECT_TRUE(e2e::OwnedDialogs(window_.hwnd()).empty()) << "a drop opened a dialog";
  EXPECT_EQ(e2e::ReadBytes(file), "a----b");
}

// What a user sees of a dialog that cannot hand back the chosen path.
struct Refusal {
  bool dialog_answered = false;
  e2e::MessageBoxContents box;
  HWND box_owner = nullptr;
  HICON icon = nullptr;
};

// Answers the next file dialog with `name` and OK, then reads and closes
// the box that follows, if any comes.
Refusal AnswerAndReadRefusal(HWND window, const std::wstring& name) {
  Refusal refusal;
  HWND dialog = e2e::WaitForOwnedDialog(window, [](HWND d) { return e2e::FileNameField(d); });
  if (dialog == nullptr) {
    return refusal;
  }
  refusal.dialog_answered = e2e::ConfirmFileDialog(dialog, name);
  HWND box = e2e::WaitForOwnedDialog(window, [](HWND d) { return !e2e::FileNameField(d); });
  if (box == nullptr) {
    return refusal;
  }
  refusal.box = e2e::ReadMessageBox(box);
  refusal.box_owner = GetWindow(box, GW_OWNER);
  for (HWND child : e2e::Children(box)) {
    if (HICON icon = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0))) {
      refusal.icon = icon;
    }
  }
  e2e::PressDialogButton(box, IDOK);
  e2e::WaitFor([&] { return !IsWindow(box); });
  return refusal;
}

// Both commands, with a chosen path longer than the dialogs' room: an error
// box owned by the window says the path is too long, and the command goes
// no further, as after Cancel.
TEST_F(MainWindowFilesTest, APathTheDialogCannotHandBackIsRefusedInAnErrorBox) {
  const std::wstring source = File(L"门店销售明细源文件.txt");
  const std::wstring output = File(L"门店销售明细转换后.txt");
  e2e::WriteBytes(source, "a----b");
  ASSERT_GT(source.size(), 40u);
  struct Case {
    const char* name;
    std::wstring field;   // in 编辑框1, and still there afterwards
    std::wstring chosen;  // typed into the dialog
    std::function<void()> command;
    const char* file_name_after;  // of 通用对话框1
  };
  int jobs = 0;
  const ThreadStarter count_jobs = [&](LPTHREAD_START_ROUTINE, INT_PTR parameter, HANDLE* handle) {
    const std::unique_ptr<ConversionJob> job(reinterpret_cast<ConversionJob*>(parameter));
    *handle = nullptr;
    ++jobs;
    return false;
  };
  const Case cases[] = {
      {"选择文件", L"short.txt", source, [&] { ChooseFileCommand(window_); }, ""},
      {"开始转换", source, output, [&] { StartCommand(window_, count_jobs); }, kOfferedOutputName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window_.WriteProperty(Control::编辑框1, TextProperty::Text, Text(Utf8FromWide(c.field)));
    Refusal refusal;
    std::thread user([&] { refusal = AnswerAndReadRefusal(window_.hwnd(), c.chosen); });
    c.command();
    user.join();
    ASSERT_TRUE(refusal.dialog_answered) << "no file dialog";
    EXPECT_EQ(refusal.box_owner, window_.hwnd());
    EXPECT_EQ(Utf8FromWide(refusal.box.caption), kPathTooLongCaption);
    EXPECT_EQ(Utf8FromWide(refusal.box.text), kPathTooLongText);
    EXPECT_EQ(refusal.box.button_ids, std::vector<int>{IDOK});
    EXPECT_EQ(refusal.icon, LoadIconA(nullptr, IDI_ERROR)) << "not the error icon";
    EXPECT_EQ(FieldText(), Utf8FromWide(c.field));
    EXPECT_EQ(DialogFileName(), c.file_name_after);
  }
  EXPECT_EQ(jobs, 0);
  EXPECT_FALSE(e2e::FileLength(output).has_value()) << "an output was written";
}

// Cancel stays silent: no box, before the dialog's opening returns or after.
TEST_F(MainWindowFilesTest, ACancelledDialogShowsNothing) {
  std::atomic<bool> returned = false;
  bool box_shown = false;
  std::thread user([&] {
    HWND dialog =
        e2e::WaitForOwnedDialog(window_.hwnd(), [](HWND d) { return e2e::FileNameField(d); });
    if (dialog) {
      e2e::PressDialogButton(dialog, IDCANCEL);
    }
    // A box would keep the opening from returning: closed here, and noted.
    e2e::WaitFor([&] {
      for (HWND box : e2e::OwnedDialogs(window_.hwnd())) {
        if (box != dialog) {
          box_shown = true;
          e2e::PressDialogButton(box, IDOK);
        }
      }
      return returned.load();
    });
  });
  EXPECT_FALSE(window_.OpenDialog(Control::通用对话框1));
  returned = true;
  user.join();
  EXPECT_FALSE(box_shown);
}

}  // namespace
}  // namespace dashtab::app

namespace dashtab::app {
namespace {

// Several files chosen in the open dialog of 选择文件 (as Ctrl-click puts
// their names into its name field) go into the path field as the list of
// their full paths; one file chosen stays its bare full path, as always.
TEST(OpenDialogTest, SeveralChosenFilesBecomeAListAndOneStaysBare) {
  e2e::TempFolder folder;
  const std::wstring first = folder.File(L"一.txt");
  const std::wstring second = folder.File(L"二 空格.txt");
  const std::wstring third = folder.File(L"三.txt");
  for (const std::wstring& file : {first, second, third}) {
    e2e::WriteBytes(file, "a----b");
  }
  MainWindow window;
  ASSERT_TRUE(window.LoadWindow());
  struct Case {
    const wchar_t* typed;  // into the dialog's name field
    std::wstring field;    // what 编辑框1 shows afterwards
  };
  const Case cases[] = {
      {LR"("一.txt" "二 空格.txt" "三.txt")", e2e::QuotedList({first, second, third})},
      {L"二 空格.txt", second},
      {LR"("三.txt")", third},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8FromWide(c.typed));
    // The dialog opens in the files' folder.
    window.WriteProperty(Control::通用对话框1, TextProperty::FileName, Text(Utf8FromWide(first)));
    bool answered = false;
    std::thread user([&] {
      HWND dialog =
          e2e::WaitForOwnedDialog(window.hwnd(), [](HWND d) { return e2e::FileNameField(d); });
      answered = dialog && e2e::ConfirmFileDialog(dialog, c.typed);
    });
    ChooseFileCommand(window);
    user.join();
    ASSERT_TRUE(answered) << "no open dialog, or it stayed open";
    EXPECT_EQ(window.ReadProperty(Control::编辑框1, TextProperty::Text).view(),
              Utf8FromWide(c.field));
  }
}

}  // namespace
}  // namespace dashtab::app
