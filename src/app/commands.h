// The two commands of MainWindow, run on the window's thread by a click.
#pragma once

#include <windows.h>

#include <functional>

#include "app/main_window.h"

namespace dashtab::app {

inline constexpr const char* kOfferedOutputName = "转换后的文件.txt";

// The start on a list of several files.
inline constexpr const char* kFolderDialogTitle = "选择文件夹：转换后的文件将保存到这个文件夹中";
inline constexpr const char* kNameClashCaption = "无法转换";
inline constexpr const char* kNameClashText =
    "下列文件同名，转换后会写入同一个文件。没有转换任何文件；请分两次转换它们：";
inline constexpr const char* kReplaceCaption = "确认替换";

// 按钮2 "选择文件": the open dialog; on OK the chosen path goes into 编辑框1.
void ChooseFileCommand(MainWindow& window);

// Starts `routine` with `parameter` on a new thread; true when it runs. The
// thread's handle goes to `handle_out` (0 on failure), which the caller owns.
using ThreadStarter =
    std::function<bool(LPTHREAD_START_ROUTINE routine, INT_PTR parameter, HANDLE* handle_out)>;

// The program's starter: TheThreadControl's Start.
bool StartOnTheThreadControl(LPTHREAD_START_ROUTINE routine, INT_PTR parameter, HANDLE* handle_out);

// 按钮1 "开始转换": when the path in 编辑框1 names something, asks for the
// output in the save dialog, creates it empty (unless it is the source
// itself) and starts the conversion job through `start_thread` with the
// source, direction and output chosen now. Does not wait for the job.
// With a list of several paths in 编辑框1 it asks for a folder instead,
// refuses two sources of one name, asks once before replacing files there,
// and starts one job (ListConversionThreadEntry) for all of them.
void StartCommand(MainWindow& window, const ThreadStarter& start_thread = StartOnTheThreadControl);

}  // namespace dashtab::app
