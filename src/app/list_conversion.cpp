/*
 * Converts a list of files at once and reports on them in one box. ConvertList hands each index to
 * a Batch, whose workers run ConvertFile and store the result in that file's slot of a vector
 * sized up front. ListEndBox then counts the failures and lists their texts, and RunListConversion
 * shows progress on the taskbar button while this runs, then shows the box.
 */
#include "app/list_conversion.h"

#include <algorithm>
#include <memory>
#include <string>
#include <thread>

#include "app/taskbar_progress.h"
#include "core/batch.h"
#include "platform/windows/message_box.h"

namespace dashtab::app {
namespace {

// Past a few workers the folder and the disk are what each one waits for.
constexpr std::size_t kMostWorkers = 16;

// hardware_concurrency may be 0, so the clamp keeps at least one worker. For example, 8 cores and
// 3 files give 3; 32 cores and 100 files give 16.
std::size_t WorkersFor(std::size_t files) {
  return std::clamp<std::size_t>(std::min<std::size_t>(std::thread::hardware_concurrency(), files),
                                 1, kMostWorkers);
}

}  // namespace

std::string FirstListed(const std::vector<std::string>& entries, std::string_view separator) {
  std::string text;
  // The separator comes before every entry, the first included. With 25 entries, 20 are listed,
  // then "以及另外 5 个".
  for (std::size_t i = 0; i < entries.size() && i < kFailuresListed; ++i) {
    text += separator;
    text += entries[i];
  }
  if (entries.size() > kFailuresListed) {
    text += separator;
    text += "以及另外 " + std::to_string(entries.size() - kFailuresListed) + " 个";
  }
  return text;
}

std::vector<JobOutcome> ConvertList(const ListConversionJob& job,
                                    const std::function<void(std::size_t done)>& progressed) {
  const std::size_t count = job.files.size();
  // Each worker writes only its own index, so the vector is never resized while workers run.
  std::vector<JobOutcome> outcomes(count);
  BatchLimits limits;
  limits.workers = WorkersFor(count);
  Batch* running = nullptr;
  BatchWork work;
  work.convert = [&](std::size_t index) {
    outcomes[index] = ConvertFile(job.files[index]);
    running->Progressed();
    return std::uint64_t{0};
  };
  // Each file is in place once converted: nothing waits to be settled.
  work.settle = [](std::size_t, std::size_t) {};
  // Two files never share an output: the start refuses a list where they would.
  work.identify = [](std::size_t) { return std::optional<FileIdentity>(); };
  work.showProgress = [&] { progressed(running->converted()); };
  // The lambdas dereference `running`, which is set here after the batch is built and before Run,
  // the only time they are called.
  Batch batch(count, limits, std::move(work));
  running = &batch;
  batch.Run();
  return outcomes;
}

EndBox ListEndBox(const ListConversionJob& job, const std::vector<JobOutcome>& outcomes) {
  std::vector<std::size_t> failed;
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    if (outcomes[i].failure != JobOutcome::Failure::kNone) {
      failed.push_back(i);
    }
  }
  // The converted count is every outcome without a failure, including when the list is empty.
  const std::string converted = std::to_string(outcomes.size() - failed.size());
  if (failed.empty()) {
    return {
        ConcatTexts({kCompletionCaption, job.folder.view()}),
        ConcatTexts({"已转换 ", converted, " 个文件，转换后的文件保存在：\n", job.folder.view()}),
        0};
  }
  std::string text = "已转换 " + converted + " 个文件（共 " + std::to_string(outcomes.size()) +
                     " 个），转换后的文件保存在：\n" + std::string(job.folder.view()) + "\n\n" +
                     std::to_string(failed.size()) + " 个文件没有转换：";
  std::vector<std::string> reasons;
  for (const std::size_t index : failed) {
    reasons.emplace_back(FailureText(job.files[index], outcomes[index]).view());
  }
  text += FirstListed(reasons, "\n\n");
  return {Text(kListFailureCaption), Text(std::move(text)), MB_ICONERROR};
}

void RunListConversion(const ListConversionJob& job) {
  std::vector<JobOutcome> outcomes;
  {
    // It lives only inside this block, so its life ends before the end box is shown.
    TaskbarProgress taskbar(job.owner);
    taskbar.Show(0, job.files.size());
    outcomes = ConvertList(job, [&](std::size_t done) { taskbar.Show(done, job.files.size()); });
  }
  const EndBox box = ListEndBox(job, outcomes);
  win::ShowMessageBox(box.text, MB_OK | box.icon, box.caption, job.owner);
}

DWORD WINAPI ListConversionThreadEntry(LPVOID parameter) {
  // The thread takes ownership here, so the job is freed however RunListConversion returns.
  const std::unique_ptr<ListConversionJob> job(static_cast<ListConversionJob*>(parameter));
  if (job) {
    RunListConversion(*job);
  }
  return 0;
}

}  // namespace dashtab::app
