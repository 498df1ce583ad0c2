// The path field's list: what a typed, pasted, dropped or chosen text names,
// and how several paths are shown.
#include "app/path_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dashtab::app {
namespace {

TEST(PathListTest, ParsesWhatTheFieldHolds) {
  struct Case {
    const char* text;
    std::vector<std::string> paths;
  };
  const Case cases[] = {
      {"", {}},
      // Without quotes: one path exactly as typed, the single-file case.
      {R"(C:\数据\一.txt)", {R"(C:\数据\一.txt)"}},
      {R"(C:\My Files\table one.txt)", {R"(C:\My Files\table one.txt)"}},
      {" 一.txt ", {" 一.txt "}},
      {"   ", {"   "}},
      // One quoted path is that path.
      {R"("C:\数据\一 二.txt")", {R"(C:\数据\一 二.txt)"}},
      // Several, as the open dialog shows them, and with more spacing.
      {R"("C:\数据\一.txt" "C:\数据\二.txt")", {R"(C:\数据\一.txt)", R"(C:\数据\二.txt)"}},
      {R"(  "D:\a b\c d.txt"   "E:\表 格.txt"  )", {R"(D:\a b\c d.txt)", R"(E:\表 格.txt)"}},
      {R"("a.txt""b.txt")", {"a.txt", "b.txt"}},
      // Bare names between quoted ones end at a space; empty quotes name nothing.
      {R"("a b.txt" c.txt d.txt)", {"a b.txt", "c.txt", "d.txt"}},
      {R"("" "a.txt" "")", {"a.txt"}},
      // An unclosed quote runs to the end.
      {R"("a.txt" "C:\b c)", {"a.txt", R"(C:\b c)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParsePathList(c.text), c.paths);
  }
}

TEST(PathListTest, ShowsOnePathBareAndSeveralQuoted) {
  EXPECT_EQ(FormatPathList({}), "");
  EXPECT_EQ(FormatPathList({R"(C:\数据\一 二.txt)"}), R"(C:\数据\一 二.txt)");
  const std::vector<std::string> several = {R"(C:\数据\一.txt)", R"(C:\其 他\二.txt)",
                                            R"(\\server\share\三.txt)"};
  const std::string shown = FormatPathList(several);
  EXPECT_EQ(shown, R"("C:\数据\一.txt" "C:\其 他\二.txt" "\\server\share\三.txt")");
  EXPECT_EQ(ParsePathList(shown), several);
}

}  // namespace
}  // namespace dashtab::app
