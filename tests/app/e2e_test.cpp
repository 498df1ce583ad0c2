// The window program end to end: each test starts a fresh copy of it in a
// folder of its own and drives its window as a user would.
#include <gtest/gtest.h>

#include <iostream>
#include <iterator>
#include <memory>
#include <set>

#include "core/reference_replace.h"
#include "core/worked_conversions.h"
#include "support/main_window_layout.h"
#include "window_driver.h"

namespace e2e {
namespace {

using dashtab::testing::Hex;
using dashtab::testing::kMainWindowChildren;
using dashtab::testing::kMainWindowHeight;
using dashtab::testing::kMainWindowWidth;

constexpr wchar_t kCaption[] = L"----转为制表符";
constexpr char kCompletionPrefix[] = "替换成功！替换后的文件已经保存在：";
constexpr char kOfferedName[] = "转换后的文件.txt";

std::wstring ProgramFile() {
  std::wstring unix_path = EnvironmentVariable(L"DASHTAB_PROGRAM");
  return unix_path.empty() ? std::wstring() : WindowsPathFromUnix(Utf8FromWide(unix_path));
}

// The name of the program's copy in the test's folder: dashtab.exe, or the
// name of the copy run as on an older Windows.
std::wstring ProgramName() {
  const std::wstring file = ProgramFile();
  return file.substr(file.find_last_of(L"\\/") + 1);
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::wstring program_file = ProgramFile();
    ASSERT_FALSE(program_file.empty()) << "DASHTAB_PROGRAM names no program";
    // Started from another folder than its own: the program must make its
    // own folder the current one.
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    program_ = std::make_unique<Program>(program_file, folder_.Path(), temp);
    ASSERT_TRUE(program_->Started()) << Utf8FromWide(program_file);
    window_ = program_->WaitForWindow(kCaption);
    ASSERT_NE(window_, nullptr) << "no window captioned ----转为制表符";
    thread_ = GetWindowThreadProcessId(window_, nullptr);
    const MainWindowControls controls = FindControls(window_);
    ASSERT_TRUE(controls.Complete()) << "a control is missing";
    choose_ = controls.choose;
    start_ = controls.start;
    edit_ = controls.edit;
    combo_ = controls.combo;
    label_ = controls.label;
  }

  void TearDown() override {
    // Any box or dialog a failed test left up goes with the process.
    program_.reset();
  }

  std::wstring File(std::wstring_view name) const { return folder_.File(name); }

  // Gives the source and the direction as a user would, then clicks 开始转换.
  void PrepareAndClickStart(const std::wstring& source, int selection) {
    ASSERT_TRUE(SetText(edit_, source));
    ASSERT_TRUE(SendBounded(combo_, CB_SETCURSEL, selection).has_value());
    // Posted: the click opens a modal dialog, and a sent click would not
    // return until the dialog closed.
    PostMessageW(start_, BM_CLICK, 0, 0);
  }

  // Converts "a----b" into a new file, output.txt, through the window and
  // its save dialog, and returns that file's path; the box that ends the
  // conversion is left to the test.
  std::wstring ConvertSampleThroughTheWindow() {
    const std::wstring source = File(L"source.txt");
    const std::wstring output = File(L"output.txt");
    WriteBytes(source, "a----b");
    PrepareAndClickStart(source, 0);
    AnswerFileDialog(output);
    return output;
  }

  HWND WaitForDialog(const std::function<bool(HWND)>& which, HWND owner = nullptr) {
    return WaitForOwnedDialog(owner ? owner : window_, which);
  }

  HWND WaitForFileDialog() {
    return WaitForDialog([](HWND d) { return FileNameField(d) != nullptr; });
  }

  static bool IsCompletionBox(HWND dialog) {
    wchar_t caption[1024];
    int n = GetWindowTextW(dialog, caption, 1024);
    return Utf8FromWide(std::wstring_view(caption, n > 0 ? n : 0)).starts_with(kCompletionPrefix);
  }

  // Fills the name field of the open or save dialog and presses OK, or
  // presses Cancel; answers Yes when the dialog asks before replacing a file.
  // Returns the name the dialog offered when it opened.
  std::wstring AnswerFileDialog(const std::wstring& name, bool confirm = true,
                                bool expect_replace_question = false) {
    HWND dialog = WaitForFileDialog();
    EXPECT_NE(dialog, nullptr) << "no file dialog appeared";
    if (!dialog)
      return {};
    HWND field = FileNameField(dialog);
    std::wstring offered = Text(field);
    if (!shot_dialog_.empty()) {
      Sync(dialog);
      Sleep(500);  // the dialog fills its list after it is shown
      std::string file = SaveScreenshot(shot_dialog_, ScreenRect(dialog));
      std::cout << "screenshot of the save dialog: " << file << "\n";
      shot_dialog_.clear();
    }
    if (confirm) {
      EXPECT_TRUE(SetText(field, name));
      PressDialogButton(dialog, IDOK);
    } else {
      PressDialogButton(dialog, IDCANCEL);
    }
    if (expect_replace_question) {
      HWND question = WaitForDialog([](HWND) { return true; }, dialog);
      EXPECT_NE(question, nullptr) << "no question before replacing an existing file";
      if (question)
        PressDialogButton(question, IDYES);
    }
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(dialog); })) << "the file dialog stayed open";
    return offered;
  }

  // Waits for the completion box naming this output, reads it and presses OK.
  std::optional<MessageBoxContents> CloseCompletionBox(const std::wstring& output) {
    std::string expected = kCompletionPrefix + Utf8FromWide(output);
    HWND box = WaitForDialog([&](HWND d) {
      wchar_t caption[1024];
      int n = GetWindowTextW(d, caption, 1024);
      return Utf8FromWide(std::wstring_view(caption, n > 0 ? n : 0)) == expected;
    });
    if (!box) {
      std::string shown;
      for (HWND d : OwnedDialogs(window_))
        shown += " [" + Utf8FromWide(ReadMessageBox(d).caption) + "]";
      ADD_FAILURE() << "no completion box captioned " << expected << "; shown:" << shown;
      return std::nullopt;
    }
    MessageBoxContents contents = ReadMessageBox(box);
    if (!shot_box_.empty()) {
      RECT area = ScreenRect(box);
      RECT window = ScreenRect(window_);
      UnionRect(&area, &area, &window);
      std::string file = SaveScreenshot(shot_box_, area);
      std::cout << "screenshot of the completion box: " << file << "\n";
      shot_box_.clear();
    }
    PressDialogButton(box, IDOK);
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(box); })) << "the completion box stayed open";
    return contents;
  }

  // One whole conversion through the window; returns the output's bytes.
  std::optional<std::string> Convert(const std::wstring& source, int selection,
                                     const std::wstring& output) {
    PrepareAndClickStart(source, selection);
    std::wstring offered = AnswerFileDialog(output);
    EXPECT_EQ(Utf8FromWide(offered), kOfferedName);
    auto box = CloseCompletionBox(output);
    if (!box)
      return std::nullopt;
    EXPECT_EQ(Utf8FromWide(box->text), "提示");
    return ReadBytes(output);
  }

  // Brings the window to the front with the first focus on 按钮1 and moves
  // the focus on with Tab presses.
  void FocusByTabs(int tabs) {
    ASSERT_TRUE(BringToFront(window_));
    ASSERT_TRUE(WaitFor([&] { return FocusedWindow(thread_) == start_; }));
    for (int i = 0; i < tabs; ++i) {
      HWND focus = FocusedWindow(thread_);
      PressKey(VK_TAB);
      ASSERT_TRUE(WaitFor([&] { return FocusedWindow(thread_) != focus; }));
    }
  }

  std::set<std::wstring> FolderEntries() const {
    auto entries = folder_.Entries();
    return {entries.begin(), entries.end()};
  }

  // Once the window has handled what came before, no dialog or box is up.
  // A job would start before its command returns (the in-process tests hold
  // one there), so nothing is left to come.
  void ExpectNothingShown() {
    ASSERT_TRUE(Sync(window_));
    EXPECT_TRUE(OwnedDialogs(window_).empty()) << "a dialog or box is shown";
    EXPECT_TRUE(IsWindowEnabled(window_));
  }

  TempFolder folder_;
  std::unique_ptr<Program> program_;
  HWND window_ = nullptr;
  DWORD thread_ = 0;
  HWND choose_ = nullptr;  // 按钮2
  HWND edit_ = nullptr;    // 编辑框1
  HWND label_ = nullptr;   // 标签1
  HWND combo_ = nullptr;   // 组合框1
  HWND start_ = nullptr;   // 按钮1
  std::string shot_dialog_;
  std::string shot_box_;
};

// The run as on an older Chinese Windows gives the code page its programs
// must have (the program's copy asks for none, so it has the same): under
// any other the run would prove nothing.
TEST(CodePageTest, TheRunHasTheCodePageItAsksFor) {
  const std::wstring wanted = EnvironmentVariable(L"DASHTAB_CODE_PAGE");
  if (wanted.empty()) {
    GTEST_SKIP() << "this run asks for no code page";
  }
  EXPECT_EQ(GetACP(), std::stoul(wanted));
}

TEST_F(WindowTest, WindowHasItsCaptionSizePositionAndFrame) {
  RECT r = ScreenRect(window_);
  ASSERT_TRUE(Sync(window_));
  Sleep(300);  // the first paint, for the picture
  std::cout << "screenshot of the window: " << SaveScreenshot("window", r) << "\n";

  EXPECT_EQ(r.right - r.left, kMainWindowWidth);
  EXPECT_EQ(r.bottom - r.top, kMainWindowHeight);
  EXPECT_EQ(r.left, (GetSystemMetrics(SM_CXSCREEN) - kMainWindowWidth) / 2);
  EXPECT_EQ(r.top, (GetSystemMetrics(SM_CYSCREEN) - kMainWindowHeight) / 2);

  LONG style = Style(window_);
  EXPECT_TRUE(style & WS_CAPTION);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_FALSE(style & WS_THICKFRAME) << "the frame must not be sizable";
  EXPECT_FALSE(style & WS_CHILD);
  EXPECT_FALSE(ExStyle(window_) & WS_EX_TOPMOST);
  EXPECT_FALSE(ExStyle(window_) & WS_EX_TOOLWINDOW) << "it needs its own taskbar button";
  EXPECT_EQ(GetWindow(window_, GW_OWNER), nullptr);
  EXPECT_EQ(GetMenu(window_), nullptr);
  EXPECT_TRUE(IsWindowVisible(window_));
  EXPECT_TRUE(IsWindowEnabled(window_));

  // Minimising and restoring change nothing.
  ShowWindow(window_, SW_MINIMIZE);
  EXPECT_TRUE(WaitFor([&] { return IsIconic(window_) != FALSE; }));
  ShowWindow(window_, SW_RESTORE);
  EXPECT_TRUE(WaitFor([&] { return !IsIconic(window_); }));
  RECT after = ScreenRect(window_);
  EXPECT_TRUE(EqualRect(&r, &after));
}

TEST_F(WindowTest, ControlsHaveTheirKindsPlacesAndTexts) {
  // 通用对话框1 has no window: the five visible controls are all there is.
  EXPECT_EQ(Children(window_).size(), 5u);
  // The controls found by their kinds and texts, in creation order.
  const HWND windows[] = {choose_, edit_, label_, combo_, start_};
  static_assert(std::size(windows) == std::size(kMainWindowChildren));
  for (std::size_t i = 0; i < std::size(windows); ++i) {
    const auto& c = kMainWindowChildren[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf8FromWide(ClassName(windows[i])), c.window_class);
    EXPECT_EQ(Utf8FromWide(Text(windows[i])), c.text);
    RECT r = RectInClient(windows[i], window_);
    EXPECT_EQ(r.left, c.left);
    EXPECT_EQ(r.top, c.top);
    EXPECT_EQ(r.right - r.left, c.width) << "width";
    EXPECT_EQ(r.bottom - r.top, c.height) << "height";
    EXPECT_TRUE(IsWindowVisible(windows[i]));
    EXPECT_TRUE(IsWindowEnabled(windows[i]));
  }

  for (HWND button : {choose_, start_}) {
    LONG style = Style(button);
    EXPECT_EQ(style & BS_TYPEMASK, BS_PUSHBUTTON) << "neither button is a default button";
    EXPECT_TRUE(style & BS_MULTILINE) << "a text that does not fit wraps";
  }

  LONG edit = Style(edit_);
  EXPECT_TRUE(edit & ES_AUTOHSCROLL);
  EXPECT_FALSE(edit & (ES_MULTILINE | ES_READONLY | ES_PASSWORD | ES_NUMBER | ES_UPPERCASE |
                       ES_LOWERCASE | ES_NOHIDESEL));
  EXPECT_TRUE(ExStyle(edit_) & WS_EX_CLIENTEDGE) << "sunken border";

  LONG combo = Style(combo_);
  EXPECT_EQ(combo & 3, CBS_DROPDOWNLIST) << "the user picks, and cannot type";
  EXPECT_FALSE(combo & CBS_SORT);

  LONG label = Style(label_);
  EXPECT_FALSE(label & (WS_BORDER | WS_TABSTOP));
  EXPECT_FALSE(ExStyle(label_) & (WS_EX_CLIENTEDGE | WS_EX_STATICEDGE));
}

TEST_F(WindowTest, ListOffersBothDirectionsWithTheFirstSelected) {
  EXPECT_EQ(SendBounded(combo_, CB_GETCURSEL), 0);
  ASSERT_EQ(SendBounded(combo_, CB_GETCOUNT), 2);
  // An item's text cannot be fetched across processes: select each and read
  // what the list shows.
  const char* items[] = {"----转制表符", "制表符转----"};
  for (int i : {1, 0}) {
    SCOPED_TRACE(i);
    ASSERT_EQ(SendBounded(combo_, CB_SETCURSEL, i), i);
    EXPECT_EQ(Utf8FromWide(Text(combo_)), items[i]);
  }
  // Typed text does not change a drop-down list.
  SetText(combo_, L"xyz");
  EXPECT_EQ(SendBounded(combo_, CB_GETCURSEL), 0);
}

TEST_F(WindowTest, FocusStartsOnStartButtonAndTabFollowsTheKeyboardOrder) {
  ASSERT_TRUE(BringToFront(window_));
  EXPECT_TRUE(WaitFor([&] { return FocusedWindow(thread_) == start_; }))
      << "first focus is not on 开始转换";

  auto expect_focus_after = [&](bool shift, HWND expected, const char* name) {
    SCOPED_TRACE(std::string(shift ? "Shift+Tab to " : "Tab to ") + name);
    PressKey(VK_TAB, shift ? VK_SHIFT : 0);
    EXPECT_TRUE(WaitFor([&] { return FocusedWindow(thread_) == expected; }));
  };
  expect_focus_after(false, combo_, "组合框1");
  expect_focus_after(false, edit_, "编辑框1");
  expect_focus_after(false, choose_, "按钮2");
  expect_focus_after(false, start_, "按钮1");
  expect_focus_after(true, choose_, "按钮2");
  expect_focus_after(true, edit_, "编辑框1");
  expect_focus_after(true, combo_, "组合框1");
  expect_focus_after(true, start_, "按钮1");
  expect_focus_after(true, choose_, "按钮2");
  expect_focus_after(true, edit_, "编辑框1");

  // Another window takes the activation; coming back gives the focus back
  // to the control that had it.
  HWND other = CreateWindowExW(0, L"Static", L"another window", WS_POPUP | WS_VISIBLE, 0, 0, 100,
                               50, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(BringToFront(other));
  EXPECT_TRUE(BringToFront(window_));
  EXPECT_TRUE(WaitFor([&] { return FocusedWindow(thread_) == edit_; }))
      << "the focus did not come back to 编辑框1";
  DestroyWindow(other);
}

TEST_F(WindowTest, EnterDoesNothing) {
  std::wstring source = File(L"source.txt");
  WriteBytes(source, "a----b");
  ASSERT_TRUE(SetText(edit_, source));
  auto before = FolderEntries();
  // Enter in the path field and in the list, where a user types and picks:
  // neither button is a default button, so nothing starts.
  // Keys are handled in order: once a Tab after the Enter has moved the
  // focus, the Enter has been handled too.
  FocusByTabs(2);
  ASSERT_EQ(FocusedWindow(thread_), edit_);
  PressKey(VK_RETURN);
  PressKey(VK_TAB, VK_SHIFT);
  ASSERT_TRUE(WaitFor([&] { return FocusedWindow(thread_) == combo_; }));
  ExpectNothingShown();
  PressKey(VK_RETURN);
  PressKey(VK_TAB);
  ASSERT_TRUE(WaitFor([&] { return FocusedWindow(thread_) == edit_; }));
  ExpectNothingShown();
  EXPECT_TRUE(IsWindow(window_));
  EXPECT_EQ(FolderEntries(), before);
  EXPECT_EQ(SendBounded(combo_, CB_GETCURSEL), 0);
}

// The ways a user closes the window; each case needs a program of its own.
struct CloseCase {
  const char* name;
  int tabs;  // Tab presses from 按钮1 before closing
  std::function<void(HWND window)> close;
};

class CloseTest : public WindowTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseTest, ClosingTheWindowEndsWithExitCodeZero) {
  FocusByTabs(GetParam().tabs);
  GetParam().close(window_);
  EXPECT_EQ(program_->WaitForExit(), 0u) << "the program did not end with exit code 0";
}

void PressEsc(HWND) {
  PressKey(VK_ESCAPE);
}

INSTANTIATE_TEST_SUITE_P(
    EachWay, CloseTest,
    ::testing::Values(CloseCase{"EscOnStartButton", 0, PressEsc},
                      CloseCase{"EscOnList", 1, PressEsc}, CloseCase{"EscOnPathField", 2, PressEsc},
                      CloseCase{"EscOnChooseButton", 3, PressEsc},
                      CloseCase{"AltF4", 2, [](HWND) { PressKey(VK_F4, VK_MENU); }},
                      CloseCase{"SystemMenuClose", 0,
                                [](HWND w) { PostMessageW(w, WM_SYSCOMMAND, SC_CLOSE, 0); }}),
    [](const ::testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.name); });

TEST_F(WindowTest, ForeignQuitMessageEndsWithTheCodeItCarries) {
  ASSERT_TRUE(PostThreadMessageW(thread_, WM_QUIT, 7, 0));
  EXPECT_EQ(program_->WaitForExit(), 7u);
}

TEST_F(WindowTest, EveryRowOfTheWorkedTableThroughTheWindow) {
  const auto& rows = dashtab::testing::kWorkedConversions;
  shot_dialog_ = "save-dialog";
  shot_box_ = "completion-box";
  int n = 0;
  for (const dashtab::testing::WorkedConversion& row : rows) {
    ++n;
    SCOPED_TRACE(std::string("source ") + row.source + ", selection " +
                 std::to_string(row.selection));
    std::wstring source = File(L"源" + std::to_wstring(n) + L".txt");
    std::wstring output = File(L"结果" + std::to_wstring(n) + L".txt");
    WriteBytes(source, Hex(row.source));
    auto converted = Convert(source, row.selection, output);
    ASSERT_TRUE(converted.has_value()) << "no completion box: the rows after this are not run";
    EXPECT_EQ(converted, Hex(row.output));
    EXPECT_EQ(ReadBytes(source), Hex(row.source)) << "the source changed";
  }
}

TEST_F(WindowTest, CompletionBoxNamesTheOutputInItsCaption) {
  const std::wstring output = ConvertSampleThroughTheWindow();
  auto box = CloseCompletionBox(output);
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(Utf8FromWide(box->caption), kCompletionPrefix + Utf8FromWide(output));
  EXPECT_EQ(Utf8FromWide(box->text), "提示");
  ASSERT_EQ(box->button_ids.size(), 1u) << "one OK button";
  EXPECT_EQ(box->button_ids[0], IDOK);
  EXPECT_FALSE(box->has_icon);
  EXPECT_TRUE(WaitFor([&] { return IsWindowEnabled(window_) != FALSE; }));
  EXPECT_EQ(FolderEntries(), (std::set<std::wstring>{ProgramName(), L"source.txt", L"output.txt"}))
      << "the job writes no other file";
}

// The output, new or replacing a file after the dialog's question. That it
// exists, empty, before the job runs is checked in process, with the job
// held at its start.
TEST_F(WindowTest, OutputIsANewFileOrReplacesOne) {
  std::wstring source = File(L"source.txt");
  WriteBytes(source, "a----b");
  struct Case {
    const char* name;
    const char* old_contents;  // null: the output does not exist yet
  };
  for (const Case& c : {Case{"new file", nullptr}, Case{"existing file", "old contents"}}) {
    SCOPED_TRACE(c.name);
    std::wstring output = File(WideFromUtf8(std::string("out ") + c.name + ".txt"));
    if (c.old_contents)
      WriteBytes(output, c.old_contents);
    PrepareAndClickStart(source, 0);
    AnswerFileDialog(output, true, c.old_contents != nullptr);
    ASSERT_TRUE(CloseCompletionBox(output).has_value());
    EXPECT_EQ(ReadBytes(output), "a\tb");
    EXPECT_TRUE(IsWindowEnabled(start_));
  }
}

TEST_F(WindowTest, StartIsSilentWithoutAnExistingSource) {
  auto before = FolderEntries();
  for (std::wstring path : {std::wstring(), File(L"nothing.txt"), File(L"no folder\\x.txt")}) {
    SCOPED_TRACE(Utf8FromWide(path));
    ASSERT_TRUE(SetText(edit_, path));
    // Sent: with nothing to open, the click returns at once.
    ASSERT_TRUE(SendBounded(start_, BM_CLICK).has_value()) << "the click did not return";
    ExpectNothingShown();
    EXPECT_EQ(FolderEntries(), before);
  }
}

TEST_F(WindowTest, CancelledSaveDialogWritesNothingAndStartsNoJob) {
  std::wstring source = File(L"source.txt");
  WriteBytes(source, "a----b");
  auto before = FolderEntries();
  PrepareAndClickStart(source, 0);
  EXPECT_EQ(Utf8FromWide(AnswerFileDialog(L"", false)), kOfferedName);
  ExpectNothingShown();
  EXPECT_EQ(FolderEntries(), before);
  EXPECT_EQ(Utf8FromWide(Text(edit_)), Utf8FromWide(source));

  // The open dialog now offers the name the cancelled save dialog held.
  PostMessageW(choose_, BM_CLICK, 0, 0);
  EXPECT_EQ(Utf8FromWide(AnswerFileDialog(L"", false)), kOfferedName);
  ExpectNothingShown();
  EXPECT_EQ(Utf8FromWide(Text(edit_)), Utf8FromWide(source))
      << "a cancelled open dialog changed the path";
}

TEST_F(WindowTest, ChooseFilePutsTheChosenPathIntoTheField) {
  std::wstring source = File(L"选中的.txt");
  WriteBytes(source, "a\tb");
  ASSERT_TRUE(SetText(edit_, L"typed by hand"));

  // Opened from the keyboard: Space on the focused 选择文件 presses it.
  FocusByTabs(3);
  ASSERT_EQ(FocusedWindow(thread_), choose_);
  PressKey(VK_SPACE);
  EXPECT_EQ(AnswerFileDialog(L"", false), L"") << "the first open dialog offers no name";
  ExpectNothingShown();
  EXPECT_EQ(Utf8FromWide(Text(edit_)), "typed by hand");

  PostMessageW(choose_, BM_CLICK, 0, 0);
  AnswerFileDialog(source);
  ASSERT_TRUE(Sync(window_));
  EXPECT_EQ(Utf8FromWide(Text(edit_)), Utf8FromWide(source));

  // The chosen path converts like a typed one.
  std::wstring output = File(L"out.txt");
  ASSERT_TRUE(SendBounded(combo_, CB_SETCURSEL, 1).has_value());
  PostMessageW(start_, BM_CLICK, 0, 0);
  AnswerFileDialog(output);
  ASSERT_TRUE(CloseCompletionBox(output).has_value());
  EXPECT_EQ(ReadBytes(output), "a----b");

  // The next open dialog starts from the file last chosen in either dialog.
  PostMessageW(choose_, BM_CLICK, 0, 0);
  EXPECT_TRUE(AnswerFileDialog(L"", false).ends_with(L"out.txt"));
  ExpectNothingShown();
}

TEST_F(WindowTest, TypedPathConvertsLikeAChosenOne) {
  // Typed character by character, Chinese included (the folder's name has
  // some), into the focused path field.
  std::wstring source = File(L"手打的.txt");
  WriteBytes(source, "a----b");
  FocusByTabs(2);
  ASSERT_EQ(FocusedWindow(thread_), edit_);
  TypeText(source);
  EXPECT_TRUE(WaitFor([&] { return Text(edit_) == source; }))
      << "the field shows " << Utf8FromWide(Text(edit_));
  std::wstring output = File(L"输出.txt");
  PostMessageW(start_, BM_CLICK, 0, 0);
  AnswerFileDialog(output);
  ASSERT_TRUE(CloseCompletionBox(output).has_value());
  EXPECT_EQ(ReadBytes(output), "a\tb");
}

TEST_F(WindowTest, BareNameIsLookedUpInTheProgramsFolder) {
  WriteBytes(File(L"bare.txt"), "x----y");
  std::wstring output = File(L"out.txt");
  EXPECT_EQ(Convert(L"bare.txt", 0, output), "x\ty");
}

TEST_F(WindowTest, OutputNamingTheSourceItselfGetsTheConvertedBytes) {
  CreateDirectoryW(File(L"sub").c_str(), nullptr);
  struct Case {
    const char* name;
    std::wstring field;   // the path in 编辑框1
    std::wstring chosen;  // the output typed into the save dialog
  };
  const std::wstring source = File(L"same.txt");
  const Case cases[] = {
      {"the same path", source, source},
      {"the name in other letters in the field", File(L"SAME.TXT"), source},
      {"the name in other letters in the dialog", source, File(L"Same.Txt")},
      {"a path through another folder", File(L"sub\\..\\same.txt"), source},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(source, "a----b----c");
    auto before = FolderEntries();
    PrepareAndClickStart(c.field, 0);
    AnswerFileDialog(c.chosen, true, true);
    ASSERT_TRUE(Sync(window_));
    EXPECT_NE(FileLength(source), 0) << "the source was emptied";
    // The box names the path as the dialog gave it back.
    HWND box = WaitForDialog(IsCompletionBox);
    ASSERT_NE(box, nullptr) << "no completion box";
    PressDialogButton(box, IDOK);
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(box); }));
    EXPECT_EQ(ReadBytes(source), "a\tb\tc");
    EXPECT_EQ(FolderEntries(), before) << "a file was left behind";
  }
}

TEST_F(WindowTest, ClosingTheWindowWhileACompletionBoxIsUpEndsWithExitCodeZero) {
  const std::wstring output = ConvertSampleThroughTheWindow();
  ASSERT_NE(WaitForDialog(IsCompletionBox), nullptr);
  // The box disables the window, so its close box and system menu do
  // nothing; a close request from outside (as Task Manager's End task
  // sends) still reaches it.
  PostMessageW(window_, WM_CLOSE, 0, 0);
  EXPECT_EQ(program_->WaitForExit(), 0u);
  EXPECT_EQ(ReadBytes(output), "a\tb");
}

// Folders nested under `base` with the given names; the deepest one.
std::wstring MakeFolders(std::wstring folder, std::initializer_list<const wchar_t*> names) {
  for (const wchar_t* name : names) {
    folder += L"\\";
    folder += name;
    CreateDirectoryW((LR"(\\?\)" + folder).c_str(), nullptr);
  }
  return folder;
}

std::set<std::wstring> EntriesOf(const std::wstring& folder) {
  std::set<std::wstring> names;
  WIN32_FIND_DATAW entry;
  dashtab::win::UniqueFindHandle find(FindFirstFileW((folder + L"\\*").c_str(), &entry));
  if (find) {
    do {
      const std::wstring name = entry.cFileName;
      if (name != L"." && name != L"..") {
        names.insert(name);
      }
    } while (FindNextFileW(find.get(), &entry));
  }
  return names;
}

// Files in a folder four levels deep with Chinese names: each path is over
// 260 bytes in UTF-8 (3 bytes a character) and under 260 characters, which
// is what Windows counts.
class DeepPathTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    deep_ = MakeFolders(
        folder_.Path(),
        {L"二零二六年度华东大区各门店销售数据汇总表", L"经财务部门与审计部门共同复核以后的最终版本",
         L"华东大区各城市门店按月份整理的销售明细", L"第四季度十月至十二月每日销售明细"});
    source_ = deep_ + L"\\门店销售明细源文件.txt";
    output_ = deep_ + L"\\门店销售明细转换后.txt";
    WriteBytes(source_, "门店----销售额\r\n");
    ASSERT_GT(Utf8FromWide(output_).size(), 260u);
    ASSERT_LT(output_.size(), 260u);
  }

  // Nothing was written but the output, in its own folder: a path cut
  // short would have landed a file in a folder above it.
  void ExpectOnlyTheOutputWasWritten() {
    EXPECT_EQ(EntriesOf(deep_),
              (std::set<std::wstring>{L"门店销售明细源文件.txt", L"门店销售明细转换后.txt"}));
    for (std::wstring folder = deep_; folder != folder_.Path();) {
      const std::wstring parent = folder.substr(0, folder.rfind(L'\\'));
      std::set<std::wstring> expected{folder.substr(parent.size() + 1)};
      if (parent == folder_.Path()) {
        expected.insert(ProgramName());
      }
      EXPECT_EQ(EntriesOf(parent), expected) << Utf8FromWide(parent);
      folder = parent;
    }
  }

  std::wstring deep_, source_, output_;
};

TEST_F(DeepPathTest, TypedPathsConvertToTheChosenOutput) {
  EXPECT_EQ(Convert(source_, 0, output_), "门店\t销售额\r\n");
  ExpectOnlyTheOutputWasWritten();
}

// Chosen through both dialogs; the next dialog offers the last path whole.
TEST_F(DeepPathTest, PathsChosenThroughBothDialogsConvert) {
  PostMessageW(choose_, BM_CLICK, 0, 0);
  AnswerFileDialog(source_);
  ASSERT_TRUE(Sync(window_));
  ASSERT_EQ(Text(edit_), source_);
  PostMessageW(start_, BM_CLICK, 0, 0);
  EXPECT_EQ(Utf8FromWide(AnswerFileDialog(output_)), kOfferedName);
  const auto box = CloseCompletionBox(output_);
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(ReadBytes(output_), "门店\t销售额\r\n");
  ExpectOnlyTheOutputWasWritten();

  // Opened in the output's folder with its name: the path was not cut.
  PostMessageW(choose_, BM_CLICK, 0, 0);
  EXPECT_EQ(AnswerFileDialog(L"", false), L"门店销售明细转换后.txt");
  ExpectNothingShown();
}

// Past the classic limit of 260 characters: the source typed into the path
// field. (Wine's save dialog takes no path that long, so the output is a
// short one here; the file layer's own tests write at such paths.)
TEST_F(WindowTest, APathOf300CharactersConverts) {
  std::wstring deep = folder_.Path();
  while (deep.size() < 300) {
    deep = MakeFolders(deep, {L"门店销售明细与财务部门审计部门复核以后的最终版本folder"});
  }
  const std::wstring source = deep + L"\\门店销售明细源文件.txt";
  ASSERT_GE(source.size(), 300u);
  {
    dashtab::win::UniqueFileHandle file(CreateFileW((LR"(\\?\)" + source).c_str(), GENERIC_WRITE, 0,
                                                    nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file.get(), "a----b", 6, &written, nullptr));
  }
  const std::wstring output = File(L"门店销售明细转换后.txt");
  EXPECT_EQ(Convert(source, 0, output), "a\tb");
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

constexpr char kFolderTitle[] = "选择文件夹：转换后的文件将保存到这个文件夹中";
constexpr char kSomeFailedCaption[] = "部分文件转换失败";

bool HasCaption(HWND window, std::string_view caption) {
  return Utf8FromWide(Caption(window)) == caption;
}

std::string Contents(const std::wstring& path) {
  return ReadBytes(path).value_or("<no file>");
}

// Several files at once: a list in the path field, a folder for the outputs.
class SeveralFilesTest : public WindowTest {
 protected:
  std::wstring MakeFolder(const std::wstring& name) {
    const std::wstring folder = File(name);
    EXPECT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    return folder;
  }

  // Puts the list into the path field, clicks 开始转换 and answers the
  // folder picker with `folder`.
  void StartInto(const std::vector<std::wstring>& sources, const std::wstring& folder,
                 int selection = 0) {
    PrepareAndClickStart(QuotedList(sources), selection);
    HWND picker = WaitForDialog([](HWND d) { return HasCaption(d, kFolderTitle); });
    ASSERT_NE(picker, nullptr) << "no folder picker";
    ASSERT_TRUE(ConfirmFolderDialog(picker, folder)) << "the folder picker stayed open";
  }

  // Waits for the box with this caption (or, with an empty one, any box),
  // reads it and presses `button`.
  std::optional<MessageBoxContents> CloseBox(std::function<bool(HWND)> which, int button = IDOK,
                                             const std::string& screenshot = {}) {
    HWND box = WaitForDialog(which);
    if (!box) {
      ADD_FAILURE() << "no box came";
      return std::nullopt;
    }
    MessageBoxContents contents = ReadMessageBox(box);
    EXPECT_EQ(GetWindow(box, GW_OWNER), window_);
    if (!screenshot.empty()) {
      Sleep(300);  // the box's first paint, for the picture
      RECT area = ScreenRect(box);
      RECT window = ScreenRect(window_);
      UnionRect(&area, &area, &window);
      std::cout << "screenshot of the end box: " << SaveScreenshot(screenshot, area) << "\n";
    }
    PressDialogButton(box, button);
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(box); })) << "the box stayed open";
    return contents;
  }

  std::optional<MessageBoxContents> CloseEndBox(const std::string& screenshot = {}) {
    return CloseBox(
        [](HWND d) {
          const std::string caption = Utf8FromWide(Caption(d));
          return caption.starts_with(kCompletionPrefix) || caption == kSomeFailedCaption;
        },
        IDOK, screenshot);
  }

  std::optional<MessageBoxContents> AnswerReplaceQuestion(int button) {
    return CloseBox([](HWND d) { return HasCaption(d, "确认替换"); }, button);
  }

  static std::set<std::wstring> Names(const std::wstring& folder) {
    std::set<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
      return names;
    do {
      const std::wstring name = found.cFileName;
      if (name != L"." && name != L"..")
        names.insert(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
  }
};

struct Sample {
  const wchar_t* name;
  const char* source;  // hex
  const char* output;  // hex, "----转制表符"
};

// Each file's encoding is decided for it alone: the GBK file by the
// double-byte rule (the dash after 81 is half of a character), the UTF-8
// file as UTF-8 (the dash after AD is a dash), UTF-16 in 16-bit units.
constexpr Sample kSamples[] = {
    {L"GBK 表格.txt", "D6 D0 2D 2D 2D 2D CE C4 0D 0A 61 81 2D 2D 2D 2D",
     "D6 D0 09 CE C4 0D 0A 61 81 2D 2D 2D 2D"},
    {L"UTF-8 表格.txt", "E4 B8 AD 2D 2D 2D 2D E6 96 87", "E4 B8 AD 09 E6 96 87"},
    {L"UTF-16 表格.txt", "FF FE 61 00 2D 00 2D 00 2D 00 2D 00 62 00", "FF FE 61 00 09 00 62 00"},
    {L"plain.txt", "61 2D 2D 2D 2D 62 2D 2D 2D 2D 2D", "61 09 62 09 2D"},
};

std::vector<std::wstring> WriteSamples(const std::wstring& folder) {
  std::vector<std::wstring> sources;
  for (const Sample& sample : kSamples) {
    sources.push_back(folder + L"\\" + sample.name);
    WriteBytes(sources.back(), Hex(sample.source));
  }
  return sources;
}

TEST_F(SeveralFilesTest, ConvertsEachIntoTheChosenFolderUnderItsOwnName) {
  const std::wstring from = MakeFolder(L"源 文件");
  const std::wstring into = MakeFolder(L"输出 文件夹");
  const std::vector<std::wstring> sources = WriteSamples(from);
  StartInto(sources, into);
  // The window answers while the job runs, and keeps its layout.
  ASSERT_TRUE(Sync(window_));
  auto box = CloseEndBox();
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(Utf8FromWide(box->caption), kCompletionPrefix + Utf8FromWide(into));
  EXPECT_EQ(Utf8FromWide(box->text),
            "已转换 4 个文件，转换后的文件保存在：\n" + Utf8FromWide(into));
  EXPECT_FALSE(box->has_icon);
  EXPECT_EQ(box->button_ids, std::vector<int>{IDOK});
  std::set<std::wstring> expected_names;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    SCOPED_TRACE(Utf8FromWide(kSamples[i].name));
    EXPECT_EQ(Contents(into + L"\\" + kSamples[i].name), Hex(kSamples[i].output));
    EXPECT_EQ(Contents(sources[i]), Hex(kSamples[i].source)) << "a source changed";
    expected_names.insert(kSamples[i].name);
  }
  EXPECT_EQ(Names(into), expected_names) << "something else was left in the folder";
  EXPECT_EQ(Utf8FromWide(Text(edit_)), Utf8FromWide(QuotedList(sources)));
}

// The other files are converted; each failed one is named with its reason
// in the single file's words, in a box with the error icon.
TEST_F(SeveralFilesTest, AFileThatFailsFailsAloneAndIsNamedWithItsReason) {
  const std::wstring from = MakeFolder(L"源 文件");
  const std::wstring into = MakeFolder(L"输出");
  std::vector<std::wstring> sources = WriteSamples(from);
  const std::wstring zero = from + L"\\无标记 UTF-16.txt";
  WriteBytes(zero, Hex("61 00 2D 00 2D 00 2D 00 2D 00"));
  const std::wstring missing = from + L"\\不存在.txt";
  const std::wstring folder = MakeFolder(L"源 文件\\一个文件夹");
  sources.insert(sources.begin() + 1, {zero, missing, folder});
  StartInto(sources, into);
  auto box = CloseEndBox("several-files");
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(Utf8FromWide(box->caption), kSomeFailedCaption);
  EXPECT_TRUE(box->has_icon);
  const std::string text = Utf8FromWide(box->text);
  EXPECT_TRUE(
      text.starts_with("已转换 4 个文件（共 7 个），转换后的文件保存在：\n" + Utf8FromWide(into)))
      << text;
  EXPECT_NE(text.find("3 个文件没有转换："), std::string::npos) << text;
  for (const std::string& failure :
       {"无法转换源文件：" + Utf8FromWide(zero) + "\n文件在偏移量 1 处含有零字节",
        "无法读取源文件：" + Utf8FromWide(missing), "无法读取源文件：" + Utf8FromWide(folder)}) {
    EXPECT_NE(text.find(failure), std::string::npos) << failure << " not in: " << text;
  }
  EXPECT_NE(text.find("这是一个文件夹，不是文件"), std::string::npos) << text;
  for (const Sample& sample : kSamples) {
    EXPECT_EQ(Contents(into + L"\\" + sample.name), Hex(sample.output));
  }
  EXPECT_FALSE(FileLength(into + L"\\无标记 UTF-16.txt").has_value());
  EXPECT_EQ(Names(into).size(), std::size(kSamples)) << "a failed file left an output";
}

TEST_F(SeveralFilesTest, TheFirstTwentyFailuresAreListedAndTheRestCounted) {
  const std::wstring into = MakeFolder(L"输出");
  std::vector<std::wstring> sources = {File(L"有.txt")};
  WriteBytes(sources[0], "a----b");
  for (int i = 1; i <= 23; ++i) {
    sources.push_back(File(L"缺 " + std::to_wstring(i) + L".txt"));
  }
  StartInto(sources, into);
  auto box = CloseEndBox();
  ASSERT_TRUE(box.has_value());
  const std::string text = Utf8FromWide(box->text);
  EXPECT_NE(text.find("缺 20.txt"), std::string::npos) << text;
  EXPECT_EQ(text.find("缺 21.txt"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("以及另外 3 个")) << text;
  EXPECT_EQ(Contents(into + L"\\有.txt"), "a\tb");
}

TEST_F(SeveralFilesTest, TwoSourcesOfOneNameAreRefusedBeforeAnythingIsWritten) {
  const std::wstring into = MakeFolder(L"输出");
  MakeFolder(L"甲");
  MakeFolder(L"乙");
  const std::vector<std::wstring> sources = {File(L"甲\\表格.txt"), File(L"其他.txt"),
                                             File(L"乙\\表格.TXT")};
  for (const std::wstring& source : sources) {
    WriteBytes(source, "a----b");
  }
  StartInto(sources, into);
  auto box = CloseBox([](HWND d) { return HasCaption(d, "无法转换"); });
  ASSERT_TRUE(box.has_value());
  EXPECT_TRUE(box->has_icon);
  const std::string text = Utf8FromWide(box->text);
  EXPECT_NE(text.find(Utf8FromWide(sources[0])), std::string::npos) << text;
  EXPECT_NE(text.find(Utf8FromWide(sources[2])), std::string::npos) << text;
  EXPECT_EQ(text.find(Utf8FromWide(sources[1])), std::string::npos) << text;
  ExpectNothingShown();
  EXPECT_TRUE(Names(into).empty()) << "something was written";
}

TEST_F(SeveralFilesTest, OneQuestionBeforeReplacingFilesInTheFolderAnsweredBothWays) {
  const std::wstring from = MakeFolder(L"源");
  const std::wstring into = MakeFolder(L"输出");
  const std::vector<std::wstring> sources = WriteSamples(from);
  WriteBytes(into + L"\\" + kSamples[0].name, "old one");
  WriteBytes(into + L"\\" + kSamples[2].name, "old two");

  StartInto(sources, into);
  auto question = AnswerReplaceQuestion(IDNO);
  ASSERT_TRUE(question.has_value());
  EXPECT_EQ(Utf8FromWide(question->text), "文件夹中已有 2 个同名文件，它们将被替换。\n要替换吗？");
  EXPECT_EQ(question->button_ids, (std::vector<int>{IDYES, IDNO}));
  ExpectNothingShown();
  EXPECT_EQ(Names(into).size(), 2u) << "No wrote something";
  EXPECT_EQ(Contents(into + L"\\" + kSamples[0].name), "old one");
  EXPECT_EQ(Contents(into + L"\\" + kSamples[2].name), "old two");

  StartInto(sources, into);
  ASSERT_TRUE(AnswerReplaceQuestion(IDYES).has_value());
  ASSERT_TRUE(CloseEndBox().has_value());
  for (const Sample& sample : kSamples) {
    EXPECT_EQ(Contents(into + L"\\" + sample.name), Hex(sample.output));
  }
}

// Converting into the sources' own folder converts them in place, once the
// user has been told so.
TEST_F(SeveralFilesTest, TheSourcesOwnFolderConvertsThemInPlace) {
  const std::wstring from = MakeFolder(L"源 文件");
  const std::vector<std::wstring> sources = WriteSamples(from);
  StartInto(sources, from);
  auto question = AnswerReplaceQuestion(IDYES);
  ASSERT_TRUE(question.has_value());
  EXPECT_EQ(Utf8FromWide(question->text),
            "所选文件夹就是源文件所在的文件夹：4 个源文件将被替换为转换后的内容。\n要替换吗？");
  auto box = CloseEndBox();
  ASSERT_TRUE(box.has_value());
  EXPECT_FALSE(box->has_icon);
  std::set<std::wstring> names;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    EXPECT_EQ(Contents(sources[i]), Hex(kSamples[i].output));
    names.insert(kSamples[i].name);
  }
  EXPECT_EQ(Names(from), names) << "a new file was left beside the sources";
}

// The window closed while the job runs ends the process at once: each
// output is then absent, its old bytes or the whole conversion, never a
// part of it, and no unfinished file is left.
TEST_F(SeveralFilesTest, ClosingTheWindowDuringARunLeavesEachOutputOldOrWhole) {
  const std::wstring from = MakeFolder(L"源");
  const std::wstring into = MakeFolder(L"输出");
  std::string source_bytes;
  std::string converted;
  for (int line = 0; line < 2000; ++line) {
    source_bytes += "cell----cell----cell\r\n";
    converted += "cell\tcell\tcell\r\n";
  }
  constexpr int kFiles = 300;
  std::vector<std::wstring> sources;
  for (int i = 0; i < kFiles; ++i) {
    const std::wstring name = L"表 " + std::to_wstring(i) + L".txt";
    sources.push_back(from + L"\\" + name);
    WriteBytes(sources.back(), source_bytes);
    if (i % 2 == 0) {
      WriteBytes(into + L"\\" + name, "old");
    }
  }
  StartInto(sources, into);
  ASSERT_TRUE(AnswerReplaceQuestion(IDYES).has_value());
  // Once the first new output is in place, the job is under way.
  ASSERT_TRUE(WaitFor([&] { return FileLength(into + L"\\表 1.txt").has_value(); }));
  PostMessageW(window_, WM_CLOSE, 0, 0);
  ASSERT_TRUE(program_->WaitForExit().has_value()) << "the program did not end";
  int whole = 0;
  for (const std::wstring& name : Names(into)) {
    SCOPED_TRACE(Utf8FromWide(name));
    const std::string bytes = Contents(into + L"\\" + name);
    if (name.starts_with(L".dashtab-")) {
      // A new file cut off while it was written is removed by the system.
      // Only one cut off in an instant where it is not set to be (just made,
      // or between its last write and its move into place) may stay behind
      // (docs/window.md): empty or whole, never a part.
      EXPECT_TRUE(bytes.empty() || bytes == converted)
          << "an unfinished file of " << bytes.size() << " bytes was left";
      std::cout << "left behind, cut off in such an instant: " << Utf8FromWide(name) << " ("
                << bytes.size() << " bytes)\n";
      continue;
    }
    EXPECT_TRUE(bytes == "old" || bytes == converted) << bytes.size() << " bytes";
    whole += bytes == converted;
  }
  // What the run proves depends on how far the job had come.
  std::cout << whole << " of " << kFiles << " outputs were converted when the window closed\n";
}

}  // namespace
}  // namespace e2e
