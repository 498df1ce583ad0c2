// What Windows itself refuses: files held open by another program and
// read-only files; the attributes a replaced file keeps; devices.
#include <windows.h>

#include <chrono>
#include <thread>

#include "program_fixture.h"
#include "platform/windows/handle.h"
#include "platform/windows/utf16.h"

namespace dashtab::testing {
namespace {

using win::UniqueFileHandle;

UniqueFileHandle OpenUnshared(const std::string& path) {
  const std::wstring wide = PathFromUtf8(path).wstring();
  return UniqueFileHandle(CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

DWORD Attributes(const std::string& path) {
  return GetFileAttributesW(PathFromUtf8(path).wstring().c_str());
}

// Names in scripts that no ANSI code page holds together (Japanese kana,
// Korean, Chinese): the program reaches them and names them exactly,
// whatever the process code page (the run as on a Chinese Windows has 936).
TEST_F(ProgramTest, NamesInAnyScriptAreConvertedAndNamedExactly) {
  const std::string source = File("データ_데이터_数据.txt", "a----b\tc");
  const std::string target = Path("変換済み_변환.txt");
  const ProgramResult converted = RunCli({"to-tab", source, "-o", target});
  EXPECT_EQ(converted.status, 0) << converted.err;
  EXPECT_EQ(Contents(target), "a\tb\tc");

  const std::string missing = Path("ない_없음.txt");
  const ProgramResult refused = RunCli({"to-tab", "--in-place", missing});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("'" + missing + "'"), std::string::npos) << refused.err;
}

TEST_F(ProgramTest, FileInUseLeavesTheTargetAsItWas) {
  const std::string source = File("in.txt", "a----b");
  const std::string target = File("out.txt", "the old contents");
  {
    UniqueFileHandle held = OpenUnshared(target);
    ASSERT_TRUE(held);
    const ProgramResult result = RunCli({"to-tab", source, "-o", target});
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("cannot write '" + target + "':"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("in use by another program"), std::string::npos) << result.err;
  }
  EXPECT_EQ(Contents(target), "the old contents");
  EXPECT_EQ(Names(), (std::vector<std::string>{"in.txt", "out.txt"}));
}

TEST_F(ProgramTest, InputInUseIsReported) {
  const std::string source = File("in.txt", "a----b");
  UniqueFileHandle held = OpenUnshared(source);
  ASSERT_TRUE(held);
  const ProgramResult result = RunCli({"to-tab", source});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("cannot read '" + source + "': the file is in use by another program"),
            std::string::npos)
      << result.err;
}

TEST_F(ProgramTest, ReadOnlyTargetIsNotReplaced) {
  const std::string target = File("table.txt", "a----b");
  ASSERT_TRUE(SetFileAttributesW(PathFromUtf8(target).wstring().c_str(), FILE_ATTRIBUTE_READONLY));
  const ProgramResult result = RunCli({"to-tab", "--in-place", target});
  SetFileAttributesW(PathFromUtf8(target).wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("cannot write '" + target + "': permission denied"), std::string::npos)
      << result.err;
  EXPECT_EQ(Contents(target), "a----b");
  EXPECT_EQ(Names(), std::vector<std::string>{"table.txt"});
}

// A device is written into, never replaced by a file.
TEST_F(ProgramTest, NulIsWrittenInto) {
  const std::string source = File("in.txt", "a----b");
  const ProgramResult result = RunCli({"to-tab", source, "-o", "NUL", "--verbose"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.err.find("-> 'NUL': 6 bytes in, 3 bytes out"), std::string::npos) << result.err;
  EXPECT_EQ(Names(), std::vector<std::string>{"in.txt"});
}

// A device replaced in place would be read and written at once; like a
// pipe or a device on POSIX, it is refused.
TEST_F(ProgramTest, InPlaceRefusesADevice) {
  const std::string table = File("table.txt", "a----b");
  const ProgramResult result = RunCli({"to-tab", "--in-place", "NUL", table});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("cannot convert 'NUL' in place: not a regular file"), std::string::npos)
      << result.err;
  EXPECT_EQ(Contents(table), "a\tb");
}

// The program cut off while it writes (ended from outside, as by the task
// manager, or by Ctrl+C): the system removes the new file, which is
// deleted when closed, and the target is as it was. The program reads a
// pipe that the test holds open, so that it is still at work when ended.
TEST_F(ProgramTest, AProgramEndedWhileItWritesLeavesNoNewFile) {
  const std::string target = File("target.txt", "the old contents");
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  ASSERT_TRUE(CreatePipe(&read, &write, &inherit, 0));
  UniqueFileHandle childEnd(read);
  UniqueFileHandle feed(write);
  SetHandleInformation(feed.get(), HANDLE_FLAG_INHERIT, 0);
  UniqueFileHandle nul(CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inherit, OPEN_EXISTING, 0, nullptr));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = childEnd.get();
  startup.hStdOutput = nul.get();
  startup.hStdError = nul.get();
  std::wstring commandLine = L"\"" + win::WideFromUtf8(ProgramPath()) + L"\" to-tab -o \"" +
                             win::WideFromUtf8(target) + L"\"";
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                             nullptr, nullptr, &startup, &process));
  win::UniqueKernelHandle child(process.hProcess);
  win::UniqueKernelHandle thread(process.hThread);
  childEnd.reset();

  const std::string dashes(std::size_t{1} << 20, '-');
  DWORD put = 0;
  ASSERT_TRUE(
      WriteFile(feed.get(), dashes.data(), static_cast<DWORD>(dashes.size()), &put, nullptr));
  // Until the new file stands beside the target and has grown, bounded.
  bool growing = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!growing && std::chrono::steady_clock::now() < deadline) {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder_, ignored)) {
      growing = growing || (Utf8(entry.path().filename()).starts_with(".dashtab-") &&
                            entry.file_size(ignored) > 0 && !ignored);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(growing) << "the program never wrote";
  ASSERT_TRUE(TerminateProcess(child.get(), 1));
  ASSERT_EQ(WaitForSingleObject(child.get(), 30'000), WAIT_OBJECT_0);
  EXPECT_EQ(Contents(target), "the old contents");
  EXPECT_EQ(Names(), std::vector<std::string>{"target.txt"});
}

TEST_F(ProgramTest, InPlaceKeepsTheHiddenAttribute) {
  const std::string target = File("table.txt", "a----b");
  ASSERT_TRUE(SetFileAttributesW(PathFromUtf8(target).wstring().c_str(), FILE_ATTRIBUTE_HIDDEN));
  const ProgramResult result = RunCli({"to-tab", "--in-place", target});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(Contents(target), "a\tb");
  EXPECT_TRUE(Attributes(target) & FILE_ATTRIBUTE_HIDDEN);
}

}  // namespace
}  // namespace dashtab::testing
