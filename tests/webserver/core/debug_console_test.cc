/*
 * Drives the interactive debug console from scripted standard input and checks what it prints and
 * what it leaves in the debug and printer files. A script holds one-letter commands, with the
 * answers some of them ask for on lines of their own. run_console makes that script the process's
 * stdin and then opens the debug output, which runs the command loop before it returns. Stdin
 * stays redirected afterwards, so a later call in the same test goes on reading where the loop
 * stopped.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/webserver/core/support.h"
#include "webserver/core/debug.h"

namespace {

using namespace wscore;
using wscoretest::count;
using wscoretest::print_to_string;

// Runs the console on a scripted standard input; what it printed on standard output.
std::string run_console(const sbxtest::TempRoot &tr, const std::string &script,
                        std::string *debug_path) {
  std::string in = tr.root() + "/stdin";
  FILE *f = std::fopen(in.c_str(), "w");
  std::fputs(script.c_str(), f);
  // Closing flushes the script to disk; without it freopen could read an empty or partial file.
  std::fclose(f);
  EXPECT_NE(std::freopen(in.c_str(), "r", stdin), nullptr);
  *debug_path = tr.root() + "/debug.bug";
  testing::internal::CaptureStdout();
  DebugOpen("console", debug_path->c_str(), 1);  // the console was switched on now: it runs
  return testing::internal::GetCapturedStdout();
}

TEST(DebugConsole, CommandsOnScriptedInput) {
  sbxtest::TempRoot tr;
  std::string path;
  // The printer switched on at the end is a file of the temporary root.
  std::string printer = tr.root() + "/printer";
  // Eight of the twelve lines are commands: c, h, x, the control character, p, l, l and s. The
  // lines mem, 64, none and the printer path answer the command before them, so the menu is
  // counted eight times.
  std::string out =
      run_console(tr, "c\nmem\nh\n64\nx\n\x01\np\nl\nnone\nl\n" + printer + "\ns\n", &path);
  EXPECT_EQ(
      count(out,
            "Enter a command character and <ENTER>\n        c       category filter selection\n"),
      8u);
  EXPECT_NE(out.find("category selection\n\nmemory        is disabled\n"), std::string::npos);
  EXPECT_NE(out.find("select category = \nmemory        is ENABLED\n\n"), std::string::npos);
  // The prefix mem fits the longer memory names too, yet one command toggles a single category.
  EXPECT_EQ(DebugCategoryEnabled(DEBUG_MEMORY | DEBUG_MEMORYSUMMARY | DEBUG_MEMORYTRACE),
            DEBUG_MEMORY);
  EXPECT_NE(out.find("hex dump limit was 0\nhex dump limit = hex dump limit is 64\n"),
            std::string::npos);
  EXPECT_NE(out.find("Debug: x\n"), std::string::npos);
  EXPECT_NE(out.find("Debug: <0001>\n"), std::string::npos);
  EXPECT_NE(
      out.find("VltWbsoDumpPools: invalid root 0\nVltWbsoDumpPools: number 0 total 0 free 0\n"),
      std::string::npos);
  EXPECT_NE(out.find("printer = LPT1:\n\nselect printer = printer = disabled\n\n"),
            std::string::npos);
  EXPECT_NE(out.find("printer = none\n\nselect printer = printer = enabled\n\n"),
            std::string::npos);
  EXPECT_NE(out.find("Debug: step to next label\n"), std::string::npos);
  // Everything the console printed went to the debug file as well.
  EXPECT_NE(wscoretest::debug_text(path).find("step to next label\n"), std::string::npos);
  EXPECT_NE(sbxtest::read_file(printer).find("step to next label\n"), std::string::npos);
}

TEST(DebugConsole, EndOfInputEndsTheLoop) {
  sbxtest::TempRoot tr;
  std::string path;
  std::string out = run_console(tr, "", &path);
  // One prompt is printed before the read meets end of input; a loop that missed it would prompt
  // again.
  EXPECT_EQ(count(out, "Debug: "), 1u);
}

TEST(DebugConsole, ResetDeletesTheDebugFileUntilTheNextLine) {
  sbxtest::TempRoot tr;
  std::string path;
  std::string out = run_console(tr, "r\n", &path);
  EXPECT_NE(out.find("debug file reset\n"), std::string::npos);
  // The menu after the reset re-created it with a fresh header.
  EXPECT_EQ(sbxtest::read_file(path).rfind("0000", 0), 0u);
  EXPECT_EQ(wscoretest::debug_text(path).find("Debug Started"), std::string::npos);
}

TEST(DebugConsole, DisableOutputAndGo) {
  {
    sbxtest::TempRoot tr;
    std::string path;
    // z leaves the loop at once, so the c behind it stays unread and no category selection
    // appears.
    std::string out = run_console(tr, "z\nc\n", &path);
    EXPECT_NE(out.find("output disabled\n"), std::string::npos);
    EXPECT_EQ(out.find("category selection"), std::string::npos);
    EXPECT_EQ(DebugPrint("gone\n"), 0);
  }
}

TEST(DebugConsole, GoTurnsTheConsoleOffAndLabelsStayQuiet) {
  sbxtest::TempRoot tr;
  std::string path;
  // Unlike z, g silences just the console: later lines still go to the debug file, while labels
  // print nothing anywhere.
  std::string out = run_console(tr, "g\n", &path);
  EXPECT_NE(out.find("go, input/output disabled\n"), std::string::npos);
  testing::internal::CaptureStdout();
  DebugPrint("after go\n");
  DebugLabel("pool.cc", 3, "...stopping\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_NE(wscoretest::debug_text(path).find("after go\n"), std::string::npos);
  EXPECT_EQ(wscoretest::debug_text(path).find("Label:"), std::string::npos);
}

TEST(DebugConsole, LabelEntersTheConsoleWhenStepping) {
  sbxtest::TempRoot tr;
  std::string path;
  // The first s ends the loop inside DebugOpen. The remaining x and s wait in stdin for the loop
  // that DebugLabel enters.
  std::string out = run_console(tr, "s\nx\ns\n", &path);
  testing::internal::CaptureStdout();
  DebugLabel("/src/webserver/core/pool.cc", 42, "...%s\n", "stopping");
  std::string label = testing::internal::GetCapturedStdout();
  // A find from the back limited to position 0 is a prefix test. The label shows the base name of
  // the source path, then # and the line number.
  EXPECT_EQ(label.rfind("Label: pool.cc#42\n...stopping\n\n\nEnter a command character", 0), 0u)
      << label;
  EXPECT_NE(label.find("Debug: x\n"), std::string::npos);
}

}  // namespace
