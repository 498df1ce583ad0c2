/*
 * Asks COM for the taskbar list and queries ITaskbarList3 only after creation and HrInit both
 * succeed. Show and the destructor do nothing while taskbar_ is empty, and the destructor clears
 * the button's progress.
 */
#include "app/taskbar_progress.h"

#include <shobjidl.h>

namespace dashtab::app {

TaskbarProgress::TaskbarProgress(HWND window) : window_(window) {
  win::ComPtr<ITaskbarList> list;
  if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                              __uuidof(ITaskbarList), list.put_void())) ||
      FAILED(list->HrInit())) {
    return;
  }
  taskbar_ = list.As<ITaskbarList3>();
}

TaskbarProgress::~TaskbarProgress() {
  if (taskbar_) {
    taskbar_->SetProgressState(window_, TBPF_NOPROGRESS);
  }
}

void TaskbarProgress::Show(std::size_t done, std::size_t total) {
  if (taskbar_) {
    taskbar_->SetProgressValue(window_, done, total);
  }
}

}  // namespace dashtab::app
