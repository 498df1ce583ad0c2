// What only a POSIX system lets a test set up: permissions that apply even
// when the tests run as root, a file size limit, a full disk, a terminal,
// signals, closed pipes, a failing disk, a limit on threads.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <thread>

#include "program_fixture.h"

namespace dashtab::testing {
namespace {

namespace fs = std::filesystem;

// Root passes every permission check, so a permission test runs the program
// as "nobody" and gives the test's folder to that user first. The program
// runs from a copy in that folder: the build's own may lie in a folder that
// user cannot enter (a clone in root's home, say).
class PermissionTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    program_ = Path("dashtab");
    fs::copy_file(ProgramPath(), program_);
    ASSERT_EQ(::chmod(program_.c_str(), 0755), 0) << std::strerror(errno);
    user_ = UserForUnprivilegedRuns();
    if (!user_) {
      return;
    }
    ASSERT_EQ(::chown(folder_.c_str(), user_->uid, user_->gid), 0) << std::strerror(errno);
    ASSERT_EQ(::chmod(folder_.c_str(), 0755), 0);
    const ProgramResult probe = Run({"--version"});
    if (probe.status == kCouldNotSwitchUser) {
      GTEST_SKIP() << "switching to the user nobody needs the capabilities CAP_SETUID and "
                      "CAP_SETGID, which this root lacks";
    }
    if (probe.status == kCouldNotStart) {
      GTEST_SKIP() << "the user nobody cannot run " << program_
                   << ": a folder above it is closed to that user (point TMPDIR at a folder "
                      "everyone may enter)";
    }
    ASSERT_EQ(probe.status, 0) << probe.err;
  }

  // Made anew: an earlier file of that name may be one the test's user
  // can no longer write.
  std::string OwnedFile(const std::string& name, const std::string& bytes, mode_t mode) {
    ::unlink(Path(name).c_str());
    const std::string path = File(name, bytes);
    if (user_) {
      EXPECT_EQ(::chown(path.c_str(), user_->uid, user_->gid), 0);
    }
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    return path;
  }

  // As "nobody" when the test is root, else as the test's own user.
  ProgramResult Run(std::vector<std::string> arguments) {
    ProgramRun run;
    run.arguments = std::move(arguments);
    run.unprivileged = true;
    run.program = program_;
    return RunProgram(run);
  }

  std::string program_;
  std::optional<UnprivilegedUser> user_;
};

// A file that cannot be read fails alone, with the same message in the
// same place whether one worker or several convert the batch.
TEST_F(PermissionTest, UnreadableFileInABatch) {
  std::vector<std::string> arguments{"to-tab", "--in-place", "--verbose"};
  std::vector<std::string> results;
  for (const int workers : {1, 3}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    arguments.resize(3);
    for (int i = 0; i < 9; ++i) {
      arguments.push_back(OwnedFile(std::to_string(i) + ".txt", std::string(i, '-') + "----",
                                    i == 4 ? 0000 : 0644));
    }
    ProgramRun run;
    run.arguments = arguments;
    run.unprivileged = true;
    run.program = program_;
    run.workers = workers;
    const ProgramResult result = RunProgram(run);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("cannot read '" + Path("4.txt") + "': permission denied\n"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("8 converted, 1 failed"), std::string::npos) << result.err;
    results.push_back(result.err);
    for (int i = 0; i < 9; ++i) {
      results.push_back(Contents(Path(std::to_string(i) + ".txt")));
    }
  }
  const std::size_t half = results.size() / 2;
  EXPECT_TRUE(std::equal(results.begin(), results.begin() + half, results.begin() + half));
  EXPECT_EQ(results[1 + 1], "\t-");
}

// The folder would let the file be replaced, but the user may not write
// the file itself: it is refused, as cp and a shell's ">" refuse it.
TEST_F(PermissionTest, FileTheUserMayNotWriteIsNotReplaced) {
  const std::string source = OwnedFile("in.txt", "a----b", 0644);
  const std::string target = OwnedFile("read-only.txt", "keep----", 0444);
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"to-tab", source, "-o", target},
        std::vector<std::string>{"to-tab", "--in-place", target}}) {
    SCOPED_TRACE(arguments[2]);
    const ProgramResult result = Run(arguments);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("cannot write '" + target + "': permission denied"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(Contents(target), "keep----");
    EXPECT_EQ(Names(), (std::vector<std::string>{"dashtab", "in.txt", "read-only.txt"}));
  }
}

// In place, a file that needs no change is converted and not written,
// whoever may write it or its folder; one that needs a change is refused.
TEST_F(PermissionTest, FileThatNeedsNoChangeIsConvertedWhoeverMayWriteIt) {
  const std::string unchanged = OwnedFile("unchanged.txt", "no dashes\t", 0444);
  const std::string changed = OwnedFile("changed.txt", "a----b", 0444);
  const std::string writable = OwnedFile("writable.txt", "c----d", 0644);
  for (const mode_t folderMode : {0755, 0555}) {
    SCOPED_TRACE(folderMode);
    ASSERT_EQ(::chmod(folder_.c_str(), folderMode), 0);
    const ProgramResult result = Run({"to-tab", "--in-place", "-v", unchanged, changed, writable});
    ASSERT_EQ(::chmod(folder_.c_str(), 0755), 0);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("'" + unchanged + "': 10 bytes in, 10 bytes out, 0 replacements"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("cannot write '" + changed + "': permission denied"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(Contents(unchanged), "no dashes\t");
    EXPECT_EQ(Contents(changed), "a----b");
    EXPECT_EQ(Contents(writable), folderMode == 0755 ? "c\td" : "c----d");
    WriteBytes(writable, "c----d");
    EXPECT_EQ(Names(), (std::vector<std::string>{"changed.txt", "dashtab", "unchanged.txt",
                                                 "writable.txt"}));
  }
}

TEST_F(PermissionTest, UnreadableInput) {
  const std::string source = OwnedFile("secret.txt", "a----b", 0000);
  const ProgramResult result = Run({"to-tab", source});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("cannot read '" + source + "': permission denied"), std::string::npos)
      << result.err;
}

// The new file cannot even be made in a read-only folder: the target stays
// as it was and nothing is left behind.
TEST_F(PermissionTest, ReadOnlyFolderLeavesTheTargetAsItWas) {
  const std::string target = OwnedFile("table.txt", "a----b", 0644);
  ASSERT_EQ(::chmod(folder_.c_str(), 0555), 0);
  const ProgramResult result = Run({"to-tab", "--in-place", target});
  ASSERT_EQ(::chmod(folder_.c_str(), 0755), 0);
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("cannot write '" + target + "': permission denied"), std::string::npos)
      << result.err;
  EXPECT_EQ(Contents(target), "a----b");
  EXPECT_EQ(Names(), (std::vector<std::string>{"dashtab", "table.txt"}));
}

TEST_F(ProgramTest, InPlaceKeepsPermissionsAndLinks) {
  const std::string target = File("table.txt", "a----b");
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  const std::string link = Path("link.txt");
  ASSERT_EQ(::symlink("table.txt", link.c_str()), 0);

  const ProgramResult result = RunCli({"to-tab", "--in-place", link});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(Contents(target), "a\tb");
  struct stat info;
  ASSERT_EQ(::lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// A link whose target does not exist yet leads to the file it would
// create, as with a shell's ">": the link stays a link.
TEST_F(ProgramTest, OutputOntoADanglingLinkCreatesItsTarget) {
  const std::string source = File("in.txt", "a----b");
  fs::create_directory(folder_ / "sub");
  struct Case {
    std::string link;
    std::string pointsTo;  // as the link holds it
    std::string created;   // in the test's folder
  };
  const Case cases[] = {
      {"link.txt", "new.txt", "new.txt"},
      {"sub/link.txt", "../sub-new.txt", "sub-new.txt"},
      {"chain.txt", "link-2.txt", "chained.txt"},
      {"link-2.txt", "chained.txt", "chained.txt"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(::symlink(c.pointsTo.c_str(), Path(c.link).c_str()), 0) << c.link;
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    fs::remove(folder_ / c.created);
    const ProgramResult result = RunCli({"to-tab", source, "-o", Path(c.link)});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(fs::is_symlink(folder_ / c.link));
    EXPECT_EQ(Contents(Path(c.created)), "a\tb");
  }
  EXPECT_EQ(Names(), (std::vector<std::string>{"chain.txt", "chained.txt", "in.txt", "link-2.txt",
                                               "link.txt", "new.txt", "sub", "sub-new.txt"}));
}

// The extended attributes a user or a program gave the file (user.*) stay
// with it when it is replaced.
TEST_F(ProgramTest, ReplacingKeepsUserAttributes) {
  const std::string source = File("in.txt", "a----b");
  const std::string target = File("target.txt", "x----y");
  const std::string value("tag\0with a zero", 15);
  if (::setxattr(target.c_str(), "user.dashtab-test", value.data(), value.size(), 0) != 0) {
    GTEST_SKIP() << "the test folder's file system takes no user attributes: "
                 << std::strerror(errno);
  }
  ASSERT_EQ(::setxattr(target.c_str(), "user.empty", "", 0, 0), 0);
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"to-tab", "--in-place", target},
        std::vector<std::string>{"to-dashes", source, "-o", target}}) {
    SCOPED_TRACE(arguments[1]);
    const ProgramResult result = RunCli(arguments);
    EXPECT_EQ(result.status, 0) << result.err;
    char got[64];
    const ssize_t length = ::getxattr(target.c_str(), "user.dashtab-test", got, sizeof got);
    ASSERT_GE(length, 0) << std::strerror(errno);
    EXPECT_EQ(std::string(got, static_cast<std::size_t>(length)), value);
    EXPECT_EQ(::getxattr(target.c_str(), "user.empty", got, sizeof got), 0);
  }
  EXPECT_EQ(Contents(target), "a----b");
}

TEST_F(ProgramTest, NewOutputFollowsTheUmask) {
  const std::string source = File("in.txt", "a----b");
  const std::string output = Path("out.txt");
  EXPECT_EQ(RunCli({"to-tab", source, "-o", output}).status, 0);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  struct stat info;
  ASSERT_EQ(::stat(output.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

// Past the file size limit a write fails (EFBIG); the target stays whole.
TEST_F(ProgramTest, FileSizeLimitLeavesTheTargetAsItWas) {
  const std::string source = File("big.txt", std::string(64 * 1024, '-'));
  const std::string target = File("out.txt", "the old contents");
  ProgramRun run;
  run.arguments = {"to-dashes", source, "-o", target};
  run.fileSizeLimit = 4096;
  const ProgramResult result = RunProgram(run);
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("cannot write '" + target + "': file too large"), std::string::npos)
      << result.err;
  EXPECT_EQ(Contents(target), "the old contents");
  EXPECT_EQ(Names(), (std::vector<std::string>{"big.txt", "out.txt"}));
}

TEST_F(ProgramTest, FullDeviceIsReportedAsDiskFull) {
  const std::string source = File("in.txt", "a----b");
  ProgramRun run;
  run.arguments = {"to-tab", source};
  run.outputFile = "/dev/full";
  const ProgramResult toStdout = RunProgram(run);
  EXPECT_EQ(toStdout.status, 1);
  EXPECT_NE(toStdout.err.find("cannot write standard output: disk full"), std::string::npos)
      << toStdout.err;

  // A device is written into, never replaced by a plain file.
  const ProgramResult named = RunCli({"to-tab", source, "-o", "/dev/full"});
  EXPECT_EQ(named.status, 1);
  EXPECT_NE(named.err.find("cannot write '/dev/full': disk full"), std::string::npos) << named.err;
  struct stat info;
  ASSERT_EQ(::stat("/dev/full", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
}

// A mount namespace of this test process alone, where the system allows
// one (root with CAP_SYS_ADMIN): its file systems are seen by no other.
bool PrivateMounts() {
  static const bool privateMounts =
      ::unshare(CLONE_NEWNS) == 0 &&
      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  return privateMounts;
}

// A real full disk: a small tmpfs in a mount namespace of this test process
// alone.
TEST_F(ProgramTest, FullDiskLeavesTheTargetAsItWas) {
  if (!PrivateMounts()) {
    GTEST_SKIP() << "a full disk needs a private mount namespace, which needs root with "
                    "CAP_SYS_ADMIN: "
                 << std::strerror(errno);
  }
  const fs::path disk = folder_ / "disk";
  fs::create_directory(disk);
  ASSERT_EQ(::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k"), 0) << std::strerror(errno);
  const std::string source = File("big.txt", std::string(64 * 1024, '\t'));
  const std::string target = Utf8(disk / "out.txt");
  WriteBytes(target, "the old contents");

  const ProgramResult result = RunCli({"to-dashes", source, "-o", target});
  const std::string contents = Contents(target);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(disk)) {
    names.push_back(Utf8(entry.path().filename()));
  }
  ASSERT_EQ(::umount(disk.c_str()), 0);
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("cannot write '" + target + "': disk full"), std::string::npos)
      << result.err;
  EXPECT_EQ(contents, "the old contents");
  EXPECT_EQ(names, std::vector<std::string>{"out.txt"});
}

// On a terminal the progress line is drawn and wiped again; the messages
// stay readable around it. The line counts the files as they finish: one
// worker shows the second file as [2/2]; several may finish in any order,
// and their messages still come in the order of the inputs.
TEST_F(ProgramTest, ProgressLineOnlyOnATerminal) {
  const std::string a = File("a.txt", "a----b");
  const std::string b = File("b.txt", "c----d");
  ProgramRun run;
  run.arguments = {"to-tab", "--in-place", "--verbose", a, b};
  run.errorOnTerminal = true;
  run.workers = 1;
  const ProgramResult onTerminal = RunProgram(run);
  EXPECT_EQ(onTerminal.status, 0) << onTerminal.err;
  EXPECT_NE(onTerminal.err.find("\rdashtab: [2/2] '" + b + "': converting"), std::string::npos)
      << onTerminal.err;
  EXPECT_NE(onTerminal.err.find("2 converted, 0 failed"), std::string::npos);

  File("a.txt", "a----b");
  File("b.txt", "c----d");
  run.workers = 2;
  const ProgramResult twoWorkers = RunProgram(run);
  EXPECT_EQ(twoWorkers.status, 0) << twoWorkers.err;
  const auto first = twoWorkers.err.find("dashtab: '" + a + "': 6 bytes in");
  const auto second = twoWorkers.err.find("dashtab: '" + b + "': 6 bytes in");
  ASSERT_NE(first, std::string::npos) << twoWorkers.err;
  EXPECT_LT(first, second) << twoWorkers.err;
  // Nothing shown after the last message (the terminal ends lines with CR LF).
  EXPECT_TRUE(twoWorkers.err.ends_with("2 replacements\r\n")) << twoWorkers.err;

  run.errorOnTerminal = false;
  const ProgramResult onPipe = RunProgram(run);
  EXPECT_EQ(onPipe.err.find('\r'), std::string::npos) << onPipe.err;
}

TEST_F(ProgramTest, ProgressLineForOneLargeFile) {
  const std::string source = File("big.txt", std::string(9 << 20, '-'));
  const std::string output = Path("out.txt");
  ProgramRun run;
  run.arguments = {"to-tab", source, "-o", output};
  run.errorOnTerminal = true;
  const ProgramResult result = RunProgram(run);
  EXPECT_EQ(result.status, 0) << result.err;
  // The line moves while the file is converted, not only at its end.
  const std::string line = "'" + source + "': converting ";
  const auto first = result.err.find(line);
  ASSERT_NE(first, std::string::npos) << result.err;
  EXPECT_NE(result.err.compare(first + line.size(), 4, "100%"), 0) << result.err;
  EXPECT_NE(result.err.find("'" + source + "': converting 100%"), std::string::npos) << result.err;
  // Wiped at the end: the last thing written is a return to the line's start.
  ASSERT_FALSE(result.err.empty());
  EXPECT_EQ(result.err.back(), '\r');
  EXPECT_EQ(Contents(output), std::string(9 << 18, '\t'));
}

TEST_F(ProgramTest, HardLinkToTheInputIsTheInput) {
  const std::string source = File("in.txt", "a----b");
  const std::string link = Path("link.txt");
  ASSERT_EQ(::link(source.c_str(), link.c_str()), 0);
  const ProgramResult result = RunCli({"to-tab", source, "-o", link});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("cannot write '" + link + "': the output is the input"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(Contents(source), "a----b");
}

// A name may hold a newline or a terminal escape: each message is still one
// line, the name quoted so that a shell reads it back, and nothing reaches
// the terminal raw.
TEST_F(ProgramTest, NamesWithControlCharactersAreQuoted) {
  const std::string table = File("t\x1b]2;x\a\nb.txt", "a----b");
  const std::string missing = Path("gone\r.txt");
  const ProgramResult result = RunCli({"to-tab", "-i", "-v", table, missing});
  EXPECT_EQ(result.status, 1);
  const std::string folder = Utf8(folder_);
  EXPECT_EQ(result.err,
            "dashtab: '" + folder + "/t'$'\\033'']2;x'$'\\a\\n''b.txt': 6 bytes in, " +
                "3 bytes out, 1 replacement, as ascii\n" + "dashtab: cannot read '" + folder +
                "/gone'$'\\r''.txt': no such file\n" +
                "dashtab: 1 converted, 1 failed; 6 bytes in, 3 bytes out, 1 replacement\n");
  EXPECT_EQ(Contents(table), "a\tb");
}

// Started with standard error (or any standard stream) closed, the program
// must not take that number for its output file: the --verbose line would
// land in the converted text.
TEST_F(ProgramTest, ClosedStandardStreamsAreNotReused) {
  const std::string source = File("in.txt", "a----b");
  const std::string output = Path("out.txt");
  for (const char* closed : {"2>&-", "2>&- 1>&-", "<&- 2>&-"}) {
    SCOPED_TRACE(closed);
    const std::string command =
        "'" + ProgramPath() + "' to-tab -v -o '" + output + "' '" + source + "' " + closed;
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Contents(output), "a\tb");
  }
}

// A path that names one of the program's own standard streams names the
// stream, not the file it has open: the stream is written into, where it
// stands and in its mode, as "-o -" writes standard output. Replacing the
// file would destroy a log that standard output appends to.
TEST_F(ProgramTest, StandardStreamNamedAsOutputIsWrittenInto) {
  const std::string source = File("in.txt", "a----b\n");
  ASSERT_EQ(::symlink("/dev/stdout", Path("to-stdout").c_str()), 0);
  struct Case {
    std::string output;
    std::string redirection;  // of the group that runs the program, onto the log
    std::string echo;         // how the group writes to the log after the program
  };
  const Case cases[] = {
      {"/dev/stdout", ">>", ""},     {"/dev/stderr", "2>>", ">&2"}, {"/dev/fd/1", ">>", ""},
      {"/proc/self/fd/1", ">>", ""}, {"/dev/fd/3", "3>>", ">&3"},   {"/dev/./stdout", ">>", ""},
      {Path("to-stdout"), ">>", ""},
  };
  const std::string log = Path("log.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    WriteBytes(log, "earlier\n");
    struct stat before;
    ASSERT_EQ(::stat(log.c_str(), &before), 0);
    const std::string command = "{ '" + ProgramPath() + "' to-tab '" + source + "' -o '" +
                                c.output + "'; echo later " + c.echo + "; } " + c.redirection +
                                " '" + log + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Contents(log), "earlier\na\tb\nlater\n");
    struct stat after;
    ASSERT_EQ(::stat(log.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the log was replaced";
  }
  EXPECT_EQ(Names(), (std::vector<std::string>{"in.txt", "log.txt", "to-stdout"}));
}

// Standard input open for reading only cannot take the output: refused,
// and the file it reads is left as it was.
TEST_F(ProgramTest, StandardInputNamedAsOutputIsRefused) {
  const std::string source = File("in.txt", "a----b");
  const std::string other = File("other.txt", "keep");
  const std::string command =
      "'" + ProgramPath() + "' to-tab '" + source + "' -o /dev/stdin < '" + other + "' 2>/dev/null";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(Contents(other), "keep");
  EXPECT_EQ(Names(), (std::vector<std::string>{"in.txt", "other.txt"}));
}

// Replacing a FIFO or a device in place would read what it writes: the
// program would feed on its own output for ever. A standard stream named
// by path would be written into, not replaced, even when it is a file.
TEST_F(ProgramTest, InPlaceRefusesAnythingButARegularFile) {
  const std::string fifo = Path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  ASSERT_EQ(::symlink("fifo", Path("link-to-fifo").c_str()), 0);
  const std::string table = File("table.txt", "a----b");
  const std::string log = File("log.txt", "a----b");
  struct Case {
    std::string path;
    std::string input;
    std::optional<std::string> outputFile;
  };
  const Case cases[] = {
      {fifo, "", {}},        {Path("link-to-fifo"), "", {}}, {"/dev/stdin", "a----b", {}},
      {"/dev/null", "", {}}, {"/dev/stdout", "", log},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ProgramRun run;
    run.arguments = {"to-tab", "--in-place", c.path, table};
    run.input = c.input;
    run.outputFile = c.outputFile;
    const ProgramResult result = RunProgram(run);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("cannot convert '" + c.path + "' in place: not a regular file"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(Contents(table), "a\tb") << "the other files are still converted";
    WriteBytes(table, "a----b");
  }
  EXPECT_EQ(Contents(log), "a----b");
  struct stat info;
  ASSERT_EQ(::stat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  EXPECT_EQ(Names(), (std::vector<std::string>{"fifo", "link-to-fifo", "log.txt", "table.txt"}));
}

// The text ends at the first zero byte, and so does the reading: an
// endless input ends, and a sparse file is not read through its holes.
// Either fails, as any file with a zero byte does under dbcs.
TEST_F(ProgramTest, ReadingStopsAtTheZeroByte) {
  const ProgramResult endless = RunCli({"to-tab", "/dev/zero"});
  EXPECT_EQ(endless.status, 1) << endless.err;
  EXPECT_EQ(endless.out, "");
  EXPECT_NE(endless.err.find("'/dev/zero': it holds a zero byte at offset 0"), std::string::npos)
      << endless.err;

  const std::string sparse = File("sparse.txt", "a----b\n");
  ASSERT_EQ(::truncate(sparse.c_str(), std::int64_t{1} << 36), 0) << std::strerror(errno);
  const ProgramResult holes = RunCli({"to-tab", "-v", sparse});
  EXPECT_EQ(holes.status, 1) << holes.err;
  EXPECT_EQ(holes.out, "a\tb\n");
  EXPECT_NE(holes.err.find("holds a zero byte at offset 7"), std::string::npos) << holes.err;
}

// The program started on its own, its standard input a pipe that the test
// feeds and holds open, so that the program is still at work when the
// test acts.
class StartedProgram {
 public:
  StartedProgram(std::vector<std::string> arguments, bool ignoreHangup) {
    std::vector<std::string> words{ProgramPath()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) {
      argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
      return;
    }
    // A program that ends early makes a write fail, not end the test.
    ::signal(SIGPIPE, SIG_IGN);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(ends[0], STDIN_FILENO);
      ::signal(SIGPIPE, SIG_DFL);
      ::signal(SIGHUP, ignoreHangup ? SIG_IGN : SIG_DFL);
      ::signal(SIGINT, SIG_DFL);
      ::signal(SIGTERM, SIG_DFL);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(ends[0]);
    input_ = ends[1];
  }
  StartedProgram(const StartedProgram&) = delete;
  StartedProgram& operator=(const StartedProgram&) = delete;
  ~StartedProgram() {
    CloseInput();
    if (pid_ > 0 && !waited_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  bool started() const { return pid_ > 0 && input_ >= 0; }
  pid_t pid() const { return pid_; }

  bool Feed(const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t put = ::write(input_, bytes.data() + done, bytes.size() - done);
      if (put <= 0) {
        return false;
      }
      done += static_cast<std::size_t>(put);
    }
    return true;
  }

  void CloseInput() {
    if (input_ >= 0) {
      ::close(input_);
      input_ = -1;
    }
  }

  // Whether the program has ended yet; its status is kept for Wait.
  bool Ended() {
    if (!waited_ && ::waitpid(pid_, &status_, WNOHANG) == pid_) {
      waited_ = true;
    }
    return waited_;
  }

  // The wait status once the program has ended, within a bound; empty
  // when it has not ended by then.
  std::optional<int> Wait() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      if (Ended()) {
        return status_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  bool waited_ = false;
  int status_ = 0;
};

// Waits, within a bound, until a new file of the program's stands in the
// folder and the program has written into it; its name, or empty.
std::string WaitForAGrowingNewFile(const fs::path& folder) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) {
      const std::string name = Utf8(entry.path().filename());
      if (name.starts_with(".dashtab-") && entry.file_size(ignored) > 0) {
        return name;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return {};
}

// Interrupted while it writes, the program removes its new file and ends
// as the signal ends a program; the target is as it was.
TEST_F(ProgramTest, EndingSignalsRemoveTheNewFile) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    const std::string target = File("target.txt", "the old contents");
    StartedProgram program({"to-tab", "-o", target}, false);
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(program.Feed(std::string(std::size_t{1} << 20, '-')));
    ASSERT_NE(WaitForAGrowingNewFile(folder_), "") << "the program never wrote";
    ASSERT_EQ(::kill(program.pid(), signal), 0);
    const std::optional<int> status = program.Wait();
    ASSERT_TRUE(status) << "the program did not end";
    EXPECT_TRUE(WIFSIGNALED(*status));
    EXPECT_EQ(WTERMSIG(*status), signal);
    EXPECT_EQ(Contents(target), "the old contents");
    EXPECT_EQ(Names(), std::vector<std::string>{"target.txt"});
  }
}

// While the test holds a write lease on a file, another process's open of
// it waits until the lease is given up, and the test sees the lease
// broken: a batch held there for certain, at a known point.
class HeldFile {
 public:
  explicit HeldFile(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    // The notice of a broken lease is not wanted: the test asks for it.
    previous_ = ::signal(SIGIO, SIG_IGN);
    held_ = fd_ >= 0 && ::fcntl(fd_, F_SETLEASE, F_WRLCK) == 0;
    error_ = held_ ? 0 : errno;
  }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  ~HeldFile() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    ::signal(SIGIO, previous_);
  }

  bool held() const { return held_; }
  int error() const { return error_; }

  // Waits, within a bound, until another process has tried to open it.
  bool WaitUntilWanted() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      if (::fcntl(fd_, F_GETLEASE) != F_WRLCK) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

 private:
  int fd_;
  bool held_ = false;
  int error_ = 0;
  sighandler_t previous_;
};

// The names of the program's new files in the folder, once there are at
// least `count`, within a bound.
std::size_t WaitForNewFiles(const fs::path& folder, std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  std::size_t seen = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    seen = 0;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) {
      seen += Utf8(entry.path().filename()).starts_with(".dashtab-") ? 1 : 0;
    }
    if (seen >= count) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return seen;
}

// A batch interrupted while many new files wait for their group (more than
// a fixed table of sixteen would hold, on one worker or several): every
// one is removed, every file keeps its old contents.
TEST_F(ProgramTest, EndingSignalsRemoveEveryNewFileOfABatch) {
  constexpr int kBefore = 40;
  for (const int workers : {1, 4}) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::to_string(workers) + " workers, " + strsignal(signal));
      std::vector<std::string> arguments{"to-tab", "--in-place"};
      for (int i = 0; i < kBefore + 10; ++i) {
        arguments.push_back(File(std::to_string(100 + i) + ".txt", "old----" + std::to_string(i)));
        if (i == kBefore - 1) {
          arguments.push_back(File("held.txt", "held----"));
        }
      }
      const HeldFile held(Path("held.txt"));
      if (!held.held()) {
        GTEST_SKIP() << "this file system gives no write lease: " << std::strerror(held.error());
      }
      ::setenv("DASHTAB_WORKERS", std::to_string(workers).c_str(), 1);
      StartedProgram program(arguments, false);
      ::unsetenv("DASHTAB_WORKERS");
      ASSERT_TRUE(program.started());
      ASSERT_TRUE(held.WaitUntilWanted()) << "the program never opened the held file";
      EXPECT_GE(WaitForNewFiles(folder_, kBefore), std::size_t{kBefore});
      ASSERT_EQ(::kill(program.pid(), signal), 0);
      const std::optional<int> status = program.Wait();
      ASSERT_TRUE(status) << "the program did not end";
      EXPECT_TRUE(WIFSIGNALED(*status));
      EXPECT_EQ(WTERMSIG(*status), signal);
      for (int i = 0; i < kBefore + 10; ++i) {
        EXPECT_EQ(Contents(Path(std::to_string(100 + i) + ".txt")), "old----" + std::to_string(i));
      }
      EXPECT_EQ(WaitForNewFiles(folder_, 0), 0u) << "a new file was left behind";
    }
  }
}

// Started with the hangup signal ignored (nohup), the program keeps it so:
// it goes on and finishes its work.
TEST_F(ProgramTest, AnIgnoredHangupStaysIgnored) {
  const std::string target = File("target.txt", "the old contents");
  StartedProgram program({"to-tab", "-o", target}, true);
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.Feed(std::string(std::size_t{1} << 20, '-')));
  ASSERT_NE(WaitForAGrowingNewFile(folder_), "") << "the program never wrote";
  ASSERT_EQ(::kill(program.pid(), SIGHUP), 0);
  ASSERT_TRUE(program.Feed("a----b"));
  program.CloseInput();
  const std::optional<int> status = program.Wait();
  ASSERT_TRUE(status) << "the program did not end";
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_EQ(Contents(target), std::string(std::size_t{1} << 18, '\t') + "a\tb");
  EXPECT_EQ(Names(), std::vector<std::string>{"target.txt"});
}

// The program's new files anywhere under the folder.
std::size_t NewFilesUnder(const fs::path& folder) {
  std::size_t count = 0;
  std::error_code ignored;
  for (fs::recursive_directory_iterator entry(folder, ignored), end; entry != end;
       entry.increment(ignored)) {
    count += Utf8(entry->path().filename()).starts_with(".dashtab-") ? 1 : 0;
  }
  return count;
}

// One line of /proc/PID/task/TID/status, a mask of signals in hex.
std::uint64_t SignalMask(const fs::path& status, const std::string& field) {
  const std::string text = ReadBytes(status).value_or("");
  const auto at = text.find(field + ":\t");
  return at == std::string::npos ? 0 : std::stoull(text.substr(at + field.size() + 2), nullptr, 16);
}

// The ending signals are held off in every thread and caught by no
// handler: one thread waits for them and takes them in ordinary code, which may wait for a
// lock as any code may. (A handler runs on whichever thread the signal
// meets, maybe one inside the allocator, and must not wait for others.)
TEST_F(ProgramTest, EndingSignalsAreTakenOutsideAnyHandler) {
  const std::string target = File("target.txt", "the old contents");
  StartedProgram program({"to-tab", "-o", target}, false);
  ASSERT_TRUE(program.started());
  ASSERT_TRUE(program.Feed(std::string(std::size_t{1} << 20, '-')));
  ASSERT_NE(WaitForAGrowingNewFile(folder_), "") << "the program never wrote";
  const fs::path tasks = "/proc/" + std::to_string(program.pid()) + "/task";
  if (!fs::exists(tasks)) {
    GTEST_SKIP() << "no /proc to read the threads' signal masks from";
  }
  const std::uint64_t ending = (1u << (SIGINT - 1)) | (1u << (SIGTERM - 1)) | (1u << (SIGHUP - 1));
  // The thread waiting in sigwait has them let through while it waits.
  int threads = 0;
  int waiting = 0;
  for (const auto& task : fs::directory_iterator(tasks)) {
    SCOPED_TRACE(task.path());
    waiting += (SignalMask(task.path() / "status", "SigBlk") & ending) == ending ? 0 : 1;
    EXPECT_EQ(SignalMask(task.path() / "status", "SigCgt") & ending, 0u);
    ++threads;
  }
  EXPECT_GE(threads, 2) << "the program's thread and the one that takes the signals";
  EXPECT_EQ(waiting, 1);
  ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);
  const std::optional<int> status = program.Wait();
  ASSERT_TRUE(status) << "the program did not end";
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM);
  EXPECT_EQ(Names(), std::vector<std::string>{"target.txt"});
}

// Ended at many moments of a batch with many workers and long names, the
// allocator made to share one lock among all threads (where a handler that
// waited for the workers hung for ever, and two signals close together
// left a file): every run ends, as a signal sent ends a program or, when
// the batch was done first, by itself; no new file stays; each file is
// old or whole.
TEST_F(ProgramTest, EndingSignalsAtManyMomentsOfABusyBatch) {
  const std::string longName(120, 'n');
  std::vector<std::string> arguments{"to-tab", "--in-place", "--verbose"};
  std::vector<std::string> files;
  for (int folder = 0; folder < 4; ++folder) {
    const std::string name = std::to_string(folder) + "-" + longName;
    fs::create_directory(folder_ / name);
    for (int i = 0; i < 100; ++i) {
      files.push_back(Path(name + "/" + longName + "-" + std::to_string(i) + ".txt"));
      arguments.push_back(files.back());
    }
  }
  ::setenv("DASHTAB_WORKERS", "16", 1);
  ::setenv("GLIBC_TUNABLES", "glibc.malloc.arena_max=1:glibc.malloc.tcache_count=0", 1);
  struct Moment {
    std::size_t newFiles;  // seen before the signal
    std::vector<int> signals;
  };
  const Moment moments[] = {{0, {SIGINT}},  {1, {SIGTERM}},         {4, {SIGHUP, SIGINT}},
                            {16, {SIGINT}}, {64, {SIGHUP, SIGINT}}, {2, {SIGTERM, SIGHUP}}};
  for (int run = 0; run < 36; ++run) {
    const Moment& moment = moments[run % std::size(moments)];
    SCOPED_TRACE("run " + std::to_string(run));
    for (const std::string& file : files) {
      WriteBytes(file, "old----" + file.substr(file.size() - 6));
    }
    StartedProgram program(arguments, false);
    ASSERT_TRUE(program.started());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (NewFilesUnder(folder_) < moment.newFiles && !program.Ended() &&
           std::chrono::steady_clock::now() < deadline) {
    }
    for (const int signal : moment.signals) {
      ::kill(program.pid(), signal);
    }
    const std::optional<int> status = program.Wait();
    ASSERT_TRUE(status) << "the program hung";
    if (WIFSIGNALED(*status)) {
      EXPECT_NE(std::find(moment.signals.begin(), moment.signals.end(), WTERMSIG(*status)),
                moment.signals.end());
    } else {
      EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    }
    EXPECT_EQ(NewFilesUnder(folder_), 0u) << "a new file was left behind";
    for (const std::string& file : files) {
      const std::string tail = file.substr(file.size() - 6);
      const std::string contents = Contents(file);
      EXPECT_TRUE(contents == "old----" + tail || contents == "old\t" + tail) << contents;
    }
  }
  ::unsetenv("GLIBC_TUNABLES");
  ::unsetenv("DASHTAB_WORKERS");
}

// A closed standard error stops the messages and nothing else: every file
// is converted, nothing is left, the status is what it would have been.
TEST_F(ProgramTest, ClosedStandardErrorStopsOnlyTheMessages) {
  for (const bool withMissing : {false, true}) {
    SCOPED_TRACE(withMissing ? "with a missing file" : "all there");
    ProgramRun run;
    run.arguments = {"to-tab", "--in-place", "--verbose"};
    for (int i = 0; i < 300; ++i) {
      run.arguments.push_back(File(std::to_string(i) + ".txt", "a----b"));
      if (withMissing && i == 150) {
        run.arguments.push_back(Path("missing.txt"));
      }
    }
    run.errorReaderGone = true;
    run.workers = 4;
    const ProgramResult result = RunProgram(run);
    EXPECT_EQ(result.status, withMissing ? 1 : 0);
    for (int i = 0; i < 300; ++i) {
      EXPECT_EQ(Contents(Path(std::to_string(i) + ".txt")), "a\tb") << i;
    }
    EXPECT_EQ(Names().size(), 300u) << "a new file was left behind";
  }
}

// Converted text for a reader that has gone (as `| head` leaves): the run
// ends at once with status 1 and one line that says why.
TEST_F(ProgramTest, ClosedStandardOutputEndsTheRunCleanly) {
  const std::string source = File("big.txt", std::string(std::size_t{4} << 20, '-'));
  ProgramRun run;
  run.arguments = {"to-tab", source};
  run.outputReaderGone = true;
  const ProgramResult result = RunProgram(run);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_TRUE(result.err.starts_with("dashtab: cannot write standard output: ")) << result.err;
  EXPECT_EQ(Names(), std::vector<std::string>{"big.txt"});
}

// A small tmpfs of its own, mounted in the test's folder; skipped where
// mounts cannot be private to the test.
class MountTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    if (!PrivateMounts()) {
      GTEST_SKIP() << "mounting needs a private mount namespace, which needs root with "
                      "CAP_SYS_ADMIN: "
                   << std::strerror(errno);
    }
  }
  void TearDown() override {
    for (auto mounted = mounts_.rbegin(); mounted != mounts_.rend(); ++mounted) {
      ::umount2(mounted->c_str(), MNT_DETACH);
    }
    ProgramTest::TearDown();
  }

  fs::path Tmpfs(const std::string& name, const std::string& size) {
    const fs::path at = folder_ / name;
    fs::create_directory(at);
    EXPECT_EQ(::mount("tmpfs", at.c_str(), "tmpfs", 0, ("size=" + size).c_str()), 0)
        << std::strerror(errno);
    mounts_.push_back(at);
    return at;
  }

  // Fills the file system but for `room` bytes.
  static void FillBut(const fs::path& disk, std::uint64_t room) {
    const fs::space_info space = fs::space(disk);
    std::ofstream filler(disk / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    for (std::uint64_t left = space.available - room; left >= block.size() && filler;
         left -= block.size()) {
      filler.write(block.data(), block.size());
    }
  }

  std::vector<fs::path> mounts_;
};

// A disk filling up fails only what converting one file after another
// would fail: here nothing, though the group's new copies together would
// not fit beside the old files.
TEST_F(MountTest, AFillingDiskFailsOnlyWhatOneAfterAnotherWould) {
  const fs::path disk = Tmpfs("disk", "1m");
  for (const int workers : {1, 4}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    fs::remove(disk / "filler");
    ProgramRun run;
    run.arguments = {"to-tab", "--in-place"};
    for (int i = 0; i < 150; ++i) {
      run.arguments.push_back(Utf8(disk / (std::to_string(i) + ".txt")));
      WriteBytes(run.arguments.back(), std::string(4096, '-'));
    }
    FillBut(disk, 424 << 10);
    run.workers = workers;
    const ProgramResult result = RunProgram(run);
    EXPECT_EQ(result.status, 0) << result.err;
    for (std::size_t i = 2; i < run.arguments.size(); ++i) {
      EXPECT_EQ(Contents(run.arguments[i]), std::string(1024, '\t')) << run.arguments[i];
    }
    EXPECT_EQ(NewFilesUnder(disk), 0u);
  }
}

// An ext4 file system on a loop device over a full tmpfs: its flush fails
// (and it turns read-only). The files of that file system fail, each with
// the system's reason; those of the other file system in the same batch do
// not.
TEST_F(MountTest, AFailingFlushFailsOnlyTheFilesOfItsFileSystem) {
  const fs::path back = Tmpfs("back", "3m");
  const fs::path image = back / "image";
  const std::string makeImage = "truncate -s 24M '" + Utf8(image) + "' && mkfs.ext4 -q -F '" +
                                Utf8(image) + "' >/dev/null 2>&1";
  if (std::system(makeImage.c_str()) != 0) {
    GTEST_SKIP() << "no mkfs.ext4 to make the failing file system";
  }
  FILE* const attach =
      ::popen(("losetup -f --show '" + Utf8(image) + "' 2>/dev/null").c_str(), "r");
  char device[64] = {};
  const bool attached =
      attach && std::fgets(device, sizeof device, attach) && ::pclose(attach) == 0;
  if (!attached) {
    GTEST_SKIP() << "no loop device to put the failing file system on";
  }
  const std::string loop = std::string(device, std::strcspn(device, "\n"));
  const fs::path failing = folder_ / "failing";
  fs::create_directory(failing);
  if (::mount(loop.c_str(), failing.c_str(), "ext4", 0, "errors=remount-ro") != 0) {
    std::system(("losetup -d " + loop).c_str());
    GTEST_SKIP() << "the loop device cannot be mounted: " << std::strerror(errno);
  }
  mounts_.push_back(failing);
  const fs::path healthy = Tmpfs("healthy", "4m");
  const std::string old(8000, '-');
  ProgramRun run;
  run.arguments = {"to-tab", "--in-place"};
  for (int i = 0; i < 40; ++i) {
    for (const fs::path& disk : {failing, healthy}) {
      run.arguments.push_back(Utf8(disk / (std::to_string(i) + ".txt")));
      WriteBytes(run.arguments.back(), old);
    }
  }
  ::sync();
  FillBut(back, 0);
  run.workers = 4;
  const ProgramResult result = RunProgram(run);
  ::umount2(failing.c_str(), MNT_DETACH);
  mounts_.pop_back();
  std::system(("losetup -d " + loop).c_str());

  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err.find(Utf8(healthy)), std::string::npos) << result.err;
  EXPECT_EQ(result.err.find("permission denied"), std::string::npos) << result.err;
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(Contents(Utf8(healthy / (std::to_string(i) + ".txt"))), std::string(2000, '\t'));
  }
  EXPECT_EQ(NewFilesUnder(healthy), 0u);
}

// A folder renamed while its files wait in the batch: they are moved into
// place in the folder where they were made, under its new name, and no
// new file stays there.
TEST_F(ProgramTest, AFolderRenamedDuringTheBatch) {
  for (const int workers : {1, 4}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    fs::remove_all(folder_ / "moved");
    fs::create_directory(folder_ / "table");
    fs::create_directory(folder_ / "held");
    std::vector<std::string> arguments{"to-tab", "--in-place"};
    for (int i = 0; i < 40; ++i) {
      arguments.push_back(File("table/" + std::to_string(i) + ".txt", "a----b"));
    }
    arguments.push_back(File("held/held.txt", "c----d"));
    std::optional<HeldFile> held(std::in_place, Path("held/held.txt"));
    if (!held->held()) {
      GTEST_SKIP() << "this file system gives no write lease: " << std::strerror(held->error());
    }
    ::setenv("DASHTAB_WORKERS", std::to_string(workers).c_str(), 1);
    StartedProgram program(arguments, false);
    ::unsetenv("DASHTAB_WORKERS");
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(held->WaitUntilWanted()) << "the program never opened the held file";
    ASSERT_EQ(WaitForNewFiles(folder_ / "table", 40), 40u);
    fs::rename(folder_ / "table", folder_ / "moved");
    held.reset();
    const std::optional<int> status = program.Wait();
    ASSERT_TRUE(status) << "the program did not end";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    for (int i = 0; i < 40; ++i) {
      EXPECT_EQ(Contents(Path("moved/" + std::to_string(i) + ".txt")), "a\tb") << i;
    }
    EXPECT_EQ(NewFilesUnder(folder_), 0u);
    fs::remove_all(folder_ / "held");
  }
}

// Past a limit on threads (here the user nobody may have 6: the program's
// own and the one that takes the signals leave room for 4 workers, and no
// writer thread), the conversion goes on without the threads that could
// not start: every file is converted.
TEST_F(PermissionTest, AThreadLimitCostsOnlyTheThreads) {
  if (!user_) {
    GTEST_SKIP() << "the limit on processes applies to a user who runs nothing else, nobody, "
                    "whom only root can switch to";
  }
  ProgramRun run;
  run.arguments = {"to-tab", "--in-place"};
  for (int i = 0; i < 24; ++i) {
    run.arguments.push_back(OwnedFile(std::to_string(i) + ".txt", std::string(600000, '-'), 0644));
  }
  run.unprivileged = true;
  run.program = program_;
  run.workers = 64;
  run.processLimit = 6;
  const ProgramResult result = RunProgram(run);
  EXPECT_EQ(result.status, 0) << result.err;
  for (std::size_t i = 2; i < run.arguments.size(); ++i) {
    EXPECT_EQ(Contents(run.arguments[i]), std::string(150000, '\t')) << run.arguments[i];
  }
  EXPECT_EQ(Names().size(), 25u) << "a new file was left behind";
}

}  // namespace
}  // namespace dashtab::testing
