// The start command in the test's own process, with a thread starter that
// holds each job at its start: what a click takes, and what exists before
// the job runs, without racing the job.
#include "app/commands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/conversion_job.h"
#include "app/thread_control_instance.h"
#include "pump_messages.h"
#include "platform/windows/handle.h"
#include "window_driver.h"

namespace dashtab::app {
namespace {

using e2e::ReadBytes;
using e2e::Utf8FromWide;
using e2e::WriteBytes;

// A thread starter that starts nothing: it keeps each job as the start
// command hands it over, so that the test decides when it runs. With
// `starts` false it fails as a failed thread start does.
class HeldJobs {
 public:
  explicit HeldJobs(bool starts = true) : starts_(starts) {}

  ThreadStarter Starter() {
    return [this](LPTHREAD_START_ROUTINE routine, INT_PTR parameter, HANDLE* handle_out) {
      *handle_out = nullptr;
      ++calls_;
      if (!starts_) {
        return false;
      }
      routine_ = routine;
      jobs_.emplace_back(reinterpret_cast<ConversionJob*>(parameter));
      return true;
    };
  }

  int calls() const { return calls_; }
  std::size_t size() const { return jobs_.size(); }
  const ConversionJob& job(std::size_t i) const { return *jobs_.at(i); }

  // Lets the job go: its thread starts now, on the routine the command gave.
  win::UniqueKernelHandle Release(std::size_t i, DWORD& thread_id) {
    return win::UniqueKernelHandle(
        CreateThread(nullptr, 0, routine_, jobs_.at(i).release(), 0, &thread_id));
  }

 private:
  bool starts_;
  int calls_ = 0;
  LPTHREAD_START_ROUTINE routine_ = nullptr;
  std::vector<std::unique_ptr<ConversionJob>> jobs_;
};

// The visible message box that `thread` shows, or null.
HWND MessageBoxOf(DWORD thread) {
  return e2e::VisibleDialogOfThread(thread);
}

class StartCommandTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(window_.LoadWindow()); }

  std::wstring File(std::wstring_view name) const { return folder_.File(name); }

  void Choose(const std::wstring& source, int selection) {
    window_.WriteProperty(Control::编辑框1, TextProperty::Text, Text(Utf8FromWide(source)));
    SendMessageW(window_.ControlHandle(Control::组合框1), CB_SETCURSEL, selection, 0);
  }

  // Chooses the source and the direction, then runs the start command while
  // another thread answers its save dialog as a user would: `output` and OK
  // (and Yes when the dialog asks before replacing a file), or Cancel when
  // `output` is empty. False when no save dialog was answered.
  bool Start(const std::wstring& source, int selection, const std::wstring& output,
             const ThreadStarter& starter) {
    Choose(source, selection);
    const bool replaces = e2e::FileLength(output).has_value();
    std::atomic<bool> answered = false;
    std::thread user([&] { answered = AnswerSaveDialog(output, replaces); });
    StartCommand(window_, starter);
    user.join();
    return answered;
  }

  bool AnswerSaveDialog(const std::wstring& output, bool replaces) {
    HWND dialog = nullptr;
    e2e::WaitFor([&] {
      for (HWND d : e2e::OwnedDialogs(window_.hwnd())) {
        if (e2e::FileNameField(d) != nullptr) {
          dialog = d;
        }
      }
      return dialog != nullptr;
    });
    if (dialog == nullptr) {
      return false;
    }
    if (output.empty()) {
      e2e::PressDialogButton(dialog, IDCANCEL);
      return true;
    }
    e2e::SetText(e2e::FileNameField(dialog), output);
    e2e::PressDialogButton(dialog, IDOK);
    if (replaces) {
      HWND question = nullptr;
      e2e::WaitFor([&] {
        const auto owned = e2e::OwnedDialogs(dialog);
        question = owned.empty() ? nullptr : owned.front();
        return question != nullptr;
      });
      if (question == nullptr) {
        return false;
      }
      e2e::PressDialogButton(question, IDYES);
    }
    return true;
  }

  // Lets the held jobs run, each on its thread, until each shows its
  // completion box; gives the boxes' captions in the jobs' order, and
  // closes the boxes once all are up at the same time.
  std::vector<std::string> RunToTheirBoxes(HeldJobs& held) {
    std::vector<win::UniqueKernelHandle> threads;
    std::vector<DWORD> ids(held.size());
    for (std::size_t i = 0; i < held.size(); ++i) {
      threads.push_back(held.Release(i, ids[i]));
      EXPECT_TRUE(threads.back()) << "job " << i << " did not start";
    }
    std::vector<HWND> boxes(held.size());
    const bool shown = PumpUntil(window_, [&] {
      bool all = true;
      for (std::size_t i = 0; i < boxes.size(); ++i) {
        boxes[i] = MessageBoxOf(ids[i]);
        all = all && boxes[i] != nullptr;
      }
      return all;
    });
    EXPECT_TRUE(shown) << "not every job showed its completion box";
    std::vector<std::string> captions;
    for (HWND box : boxes) {
      captions.push_back(box ? Utf8FromWide(e2e::ReadMessageBox(box).caption) : "");
      if (box) {
        e2e::PressDialogButton(box, IDOK);
      }
    }
    EXPECT_TRUE(PumpUntil(window_, [&] {
      for (auto& thread : threads) {
        if (thread && WaitForSingleObject(thread.get(), 0) != WAIT_OBJECT_0) {
          return false;
        }
      }
      return true;
    })) << "a job did not end after its box was closed";
    return captions;
  }

  bool StartDisabled() const {
    return window_.ReadProperty(Control::按钮1, BoolProperty::Disabled);
  }

  e2e::TempFolder folder_;
  MainWindow window_;
};

// What the click chose goes into the job: the source as a full path, the
// direction, the output and the window; the output exists, empty, before
// the job runs, whether it is new or replaces a file.
DWORD WINAPI ReturnSeven(LPVOID) {
  return 7;
}

// The program's starter runs on the one instance, which lives exactly as
// long as its scope, and a scope after it has an instance again.
TEST(TheThreadControl, LivesForItsScope) {
  ASSERT_EQ(TheThreadControl, nullptr);
  for (int scope = 0; scope < 2; ++scope) {
    SCOPED_TRACE(scope);
    {
      const ThreadControlScope held;
      ASSERT_NE(TheThreadControl, nullptr);
      win::UniqueKernelHandle thread;
      ASSERT_TRUE(StartOnTheThreadControl(ReturnSeven, 0, thread.put()));
      ASSERT_EQ(WaitForSingleObject(thread.get(), 10'000), WAIT_OBJECT_0);
      EXPECT_EQ(TheThreadControl->GetExitCode(thread.get()), 7);
    }
    EXPECT_EQ(TheThreadControl, nullptr);
  }
  DestroyThreadControl();  // once more: nothing left to free
  EXPECT_EQ(TheThreadControl, nullptr);
}

TEST_F(StartCommandTest, TheJobTakesWhatWasChosenAndFindsTheOutputEmpty) {
  const std::wstring source = File(L"源.txt");
  WriteBytes(source, "a----b");
  struct Case {
    const char* name;
    const char* old_contents;  // null: the output does not exist yet
  };
  for (const Case& c : {Case{"a new file", nullptr}, Case{"an existing file", "old contents"}}) {
    SCOPED_TRACE(c.name);
    const std::wstring output = File(e2e::WideFromUtf8(std::string("输出 ") + c.name + ".txt"));
    if (c.old_contents) {
      WriteBytes(output, c.old_contents);
    }
    HeldJobs held;
    ASSERT_TRUE(Start(source, 0, output, held.Starter())) << "no save dialog";
    ASSERT_EQ(held.size(), 1u);
    const ConversionJob& job = held.job(0);
    EXPECT_EQ(job.source_path.view(), Utf8FromWide(source));
    EXPECT_EQ(job.selection, 0);
    EXPECT_EQ(job.output_path.view(), Utf8FromWide(output));
    EXPECT_FALSE(job.output_is_source);
    EXPECT_EQ(job.owner, window_.hwnd());
    EXPECT_EQ(ReadBytes(output), "") << "the output is not there, empty, before the job runs";
    EXPECT_FALSE(StartDisabled()) << "开始转换 stays disabled while the job is held";

    const auto captions = RunToTheirBoxes(held);
    EXPECT_EQ(captions, std::vector<std::string>{kCompletionCaption + Utf8FromWide(output)});
    EXPECT_EQ(ReadBytes(output), "a\tb");
    EXPECT_EQ(ReadBytes(source), "a----b");
  }
}

// A second start while the first job is held: each job converts the source,
// direction and output of its own click, and names its own output.
TEST_F(StartCommandTest, EachJobConvertsWhatWasChosenWhenItStarted) {
  const std::wstring first_source = File(L"first.txt"), second_source = File(L"second.txt");
  const std::wstring first_output = File(L"first out.txt"), second_output = File(L"second out.txt");
  WriteBytes(first_source, "a----b----c");
  WriteBytes(second_source, "p\tq\tr");
  HeldJobs held;
  ASSERT_TRUE(Start(first_source, 0, first_output, held.Starter()));
  ASSERT_TRUE(Start(second_source, 1, second_output, held.Starter()));
  // What the window shows after the clicks changes no job.
  Choose(File(L"third.txt"), 0);
  window_.WriteProperty(Control::通用对话框1, TextProperty::FileName, "third out.txt");
  ASSERT_EQ(held.size(), 2u);
  EXPECT_EQ(held.job(0).source_path.view(), Utf8FromWide(first_source));
  EXPECT_EQ(held.job(0).selection, 0);
  EXPECT_EQ(held.job(1).source_path.view(), Utf8FromWide(second_source));
  EXPECT_EQ(held.job(1).selection, 1);

  // Both run at once, each with a box of its own.
  const auto captions = RunToTheirBoxes(held);
  EXPECT_EQ(captions, (std::vector<std::string>{kCompletionCaption + Utf8FromWide(first_output),
                                                kCompletionCaption + Utf8FromWide(second_output)}));
  EXPECT_EQ(ReadBytes(first_output), "a\tb\tc");
  EXPECT_EQ(ReadBytes(second_output), "p----q----r");
  EXPECT_EQ(ReadBytes(first_source), "a----b----c");
  EXPECT_EQ(ReadBytes(second_source), "p\tq\tr");
}

TEST_F(StartCommandTest, ACancelledSaveDialogStartsNoJobAndWritesNothing) {
  const std::wstring source = File(L"source.txt");
  WriteBytes(source, "a----b");
  HeldJobs held;
  ASSERT_TRUE(Start(source, 0, L"", held.Starter())) << "no save dialog";
  EXPECT_EQ(held.calls(), 0);
  EXPECT_EQ(folder_.Entries(), std::vector<std::wstring>{L"source.txt"});
  EXPECT_FALSE(StartDisabled());
}

// Without an existing source the command returns before any dialog.
TEST_F(StartCommandTest, NoSourceStartsNoJob) {
  HeldJobs held;
  for (const std::wstring& source : {std::wstring(), File(L"missing.txt")}) {
    SCOPED_TRACE(Utf8FromWide(source));
    Choose(source, 0);
    StartCommand(window_, held.Starter());
    EXPECT_EQ(held.calls(), 0);
  }
  EXPECT_TRUE(folder_.Entries().empty());
}

// A thread that cannot be started leaves the window ready for the next
// click; the output was already made empty, as before any job.
TEST_F(StartCommandTest, AFailedThreadStartLeavesTheWindowReady) {
  const std::wstring source = File(L"source.txt"), output = File(L"out.txt");
  WriteBytes(source, "a----b");
  HeldJobs failing(/*starts=*/false);
  ASSERT_TRUE(Start(source, 0, output, failing.Starter()));
  EXPECT_EQ(failing.calls(), 1);
  EXPECT_FALSE(StartDisabled());
  EXPECT_EQ(ReadBytes(output), "");

  HeldJobs held;
  ASSERT_TRUE(Start(source, 1, output, held.Starter()));
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held.job(0).selection, 1);
}

}  // namespace
}  // namespace dashtab::app
