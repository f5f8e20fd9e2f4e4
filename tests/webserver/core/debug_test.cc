/*
 * Tests the debug output in process: the file with its offset header, the category mask, the
 * posted form, hex dumps, the masking of credentials and the printer sink. The file starts with
 * eight hex digits and a newline that give the offset of the next write; a print writes its text
 * there and then updates the header. Once the offset is past the byte limit, writing starts over
 * at byte 9, right behind the header. Mask, file and sinks belong to the process, so the tests set
 * up the state they rely on before they check it.
 */
#include "webserver/core/debug.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "tests/webserver/core/support.h"
#include "webserver/core/server_trace.h"

namespace {

using namespace wscore;
using wscoretest::count;
using wscoretest::debug_text;
using wscoretest::open_debug_file;
using wscoretest::print_to_string;

// The nine bytes are the hex offset and its newline.
std::string header(const std::string &path) { return sbxtest::read_file(path).substr(0, 9); }

TEST(DebugFile, OffUntilOpenedThenHeaderTracksTheNextOffset) {
  sbxtest::TempRoot tr;
  EXPECT_EQ(DebugPrint("dropped\n"), 0);
  // The test doesn't create sub/dir; DebugOpen has to make the missing directories.
  std::string path = tr.root() + "/sub/dir/debug.bug";
  DebugOpen("", path.c_str(), -1);
  int n = DebugPrint("ParseHttpHeader[%d]: '%s'\n", 7, "GET / HTTP/1.0");
  EXPECT_EQ(n, static_cast<int>(std::string("ParseHttpHeader[7]: 'GET / HTTP/1.0'\n").size()));
  std::string all = sbxtest::read_file(path);
  char expect[16];
  // Before any wrap the next write goes to the end of the file, so the header equals the file
  // size.
  std::snprintf(expect, sizeof expect, "%08zX\n", all.size());
  EXPECT_EQ(all.substr(0, 9), expect);
  EXPECT_NE(all.find("\nDebug Started "), std::string::npos);
  // The return value counts the formatted text alone, here 37 characters, and leaves out the
  // header update.
  EXPECT_EQ(all.substr(all.size() - n), "ParseHttpHeader[7]: 'GET / HTTP/1.0'\n");
  DebugOff();
  EXPECT_EQ(DebugPrint("after off\n"), 0);
}

TEST(DebugFile, TraceArgumentsAreMadeOnlyForALineThatIsWritten) {
  DebugOff();
  const uint32_t on = DebugCategoryEnabled(0xFFFFFFFF);
  ASSERT_NE(on, 0u);
  int made = 0;
  // The counter shows whether the argument was evaluated. A plain function would evaluate it
  // before the call, so SERVER_TRACE has to test the category and the output first.
  auto argument = [&made] {
    ++made;
    return "made";
  };
  SERVER_TRACE(on, "trace %s\n", argument());  // its category is on, the output is not
  EXPECT_EQ(made, 0);
  // The same mask gives 0 while the output is off and comes back whole once a file is open.
  EXPECT_EQ(DebugLineWanted(on), 0u);
  sbxtest::TempRoot tr;
  std::string path = open_debug_file(tr);
  EXPECT_EQ(DebugLineWanted(0xFFFFFFFF), on);
  SERVER_TRACE(~on, "trace %s\n", argument());  // output on, the category off
  EXPECT_EQ(made, 0);
  SERVER_TRACE(on, "trace %s\n", argument());
  EXPECT_EQ(made, 1);
  EXPECT_NE(debug_text(path).find("trace made\n"), std::string::npos);
  DebugOff();
}

TEST(DebugFile, WithoutFileNameOutputIsOnButFileWritesFail) {
  testing::internal::CaptureStdout();
  DebugOpen("", "", -1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Warning: no output file\n"), std::string::npos);
  // The result -1 tells a failed write from 0, which means that output is off.
  EXPECT_EQ(DebugPrint("x\n"), -1);
}

TEST(DebugFile, WrapsToByteNineWhenPastTheLimit) {
  sbxtest::TempRoot tr;
  std::string path = open_debug_file(tr);
  DebugSetFileByteLimit(200);
  std::string line(30, 'a');
  line += '\n';
  unsigned long offset = 0;
  // Each print adds 31 bytes, so the loop passes 200 well within 20 rounds. The bound keeps a
  // header that stands still from looping forever.
  for (int i = 0; i < 20 && offset <= 200; i++) {
    DebugPrint("%s", line.c_str());
    offset = std::stoul(header(path), nullptr, 16);
  }
  ASSERT_GT(offset, 200u);
  EXPECT_EQ(sbxtest::read_file(path).size(), offset);  // cut behind the write past the limit
  DebugPrint("newest\n");
  EXPECT_EQ(header(path), "00000010\n");  // 9 + 7
  std::string all = sbxtest::read_file(path);
  EXPECT_EQ(all.substr(9, 7), "newest\n");
  // A wrapped write overwrites in place. A reader finds the newest text in front of the header's
  // offset and the oldest behind it.
  EXPECT_EQ(all.size(), offset);  // the older text behind it stays
}

TEST(DebugFile, MalformedOrZeroHeaderRestartsAtNine) {
  sbxtest::TempRoot tr;
  std::string path = open_debug_file(tr);
  // The headers are zero, not hexadecimal, too short, and 5, which would point into the header
  // itself. After any of them the text starts at 9 and the five bytes of the line make the next
  // offset 14, or E.
  for (const char *bad : {"00000000\n", "zzzzzzzz\n", "0000", "00000005\n"}) {
    FILE *f = std::fopen(path.c_str(), "w");
    std::fputs(bad, f);
    std::fclose(f);
    DebugPrint("line\n");
    EXPECT_EQ(sbxtest::read_file(path).substr(0, 14), "0000000E\nline\n") << bad;
  }
}

TEST(DebugCategories, ToggleByPrefixInTableOrder) {
  sbxtest::TempRoot tr;
  std::string path = open_debug_file(tr);
  // The expectations below need a mask that starts with DEBUG_BASIC alone.
  EXPECT_EQ(DebugCategoryEnabled(0xFFFFFFFF), DEBUG_BASIC);
  struct Case {
    const char *text;
    // Case and line ends don't matter, and a shared prefix goes to the first name in the table: ht
    // finds http, httpsum goes on to httpsummary. Empty text matches nothing, though it is a
    // prefix of every name, and text longer than the name fails.
    uint32_t bit;
  } cases[] = {{"memory\n", DEBUG_MEMORY},
               {"mem", DEBUG_MEMORY},
               {"MEMORYS\r\n", DEBUG_MEMORYSUMMARY},
               {"ht", DEBUG_HTTP},
               {"httpsum", DEBUG_HTTPSUMMARY},
               {"", 0},
               {"\n", 0},
               {"nosuch", 0},
               {"formsummaryx", 0}};
  for (const Case &c : cases) {
    uint32_t before = DebugCategoryEnabled(0xFFFFFFFF);
    EXPECT_EQ(DebugToggleCategory(c.text), c.bit) << c.text;
    // Exclusive or covers both outcomes: a match flips one bit, and a result of 0 leaves the mask
    // as it was.
    EXPECT_EQ(DebugCategoryEnabled(0xFFFFFFFF), before ^ c.bit) << c.text;
  }
  std::string text = debug_text(path);
  // The first two cases both hit memory, so it goes on and off again and the log holds both lines.
  EXPECT_NE(text.find("debug.ini: memory        is ENABLED\n"), std::string::npos);
  EXPECT_NE(text.find("debug.ini: memory        is disabled\n"), std::string::npos);
  DebugShowCategories();
  text = debug_text(path);
  EXPECT_NE(text.find("DebugShowCategories\nmemory        is disabled\nhttp          is ENABLED\n"),
            std::string::npos);
}

TEST(DebugCategories, PostedFormReplacesMaskOnlyWithCategories) {
  sbxtest::TempRoot tr;
  std::string path = open_debug_file(tr);
  ParseDebugCategoriesForm("DebugByteLimit=64");
  EXPECT_EQ(DebugCategoryEnabled(0xFFFFFFFF), DEBUG_BASIC);  // no box checked: unchanged
  // The boxes add up to one mask, 8 | 16, which replaces DEBUG_BASIC instead of joining it. Field
  // names match in either case.
  ParseDebugCategoriesForm("category=8&CATEGORY=16&DebugByteLimit=32");
  EXPECT_EQ(DebugCategoryEnabled(0xFFFFFFFF), DEBUG_THREADS | DEBUG_SOCKET);
  DebugPrint("kept\n");
  ParseDebugCategoriesForm("DebugInput=reset file");
  EXPECT_FALSE(sbxtest::file_exists(path));
  DebugPrint("fresh\n");
  // The six bytes of the new line behind the 9-byte header give 15, or F. The recreated file has
  // no start banner.
  EXPECT_EQ(sbxtest::read_file(path), "0000000F\nfresh\n");
}

TEST(DebugCategories, FormListsEveryCategoryWithItsState) {
  wscoretest::set_categories(DEBUG_HTTP | DEBUG_FORMSUMMARY);
  // 134217728 is 1 shifted left by 27, so the form has to carry the high categories without loss.
  ParseDebugCategoriesForm("category=2&category=134217728&DebugByteLimit=48");
  std::string page;
  WriteDebugCategoriesForm(&page, print_to_string);
  EXPECT_EQ(page.rfind("<p>\r\n<input type=checkbox name=category value=1>memory\r\n"
                       "<input type=checkbox name=category value=2 checked>http\r\n",
                       0),
            0u);
  EXPECT_NE(page.find("value=134217728 checked>formsummary\r\n</p>\r\n"), std::string::npos);
  EXPECT_NE(page.find("name=DebugByteLimit size=5 value=48>"), std::string::npos);
}

TEST(DebugHexDump, LimitShowsBothEndsAndTheLastLine) {
  sbxtest::TempRoot tr;
  std::string path = open_debug_file(tr);
  ParseDebugCategoriesForm("DebugByteLimit=32");
  unsigned char data[100];
  // The letters repeat after 26, so the bytes 96 to 99 are S, T, U and V, as the last line
  // expects.
  for (int i = 0; i < 100; i++) data[i] = static_cast<unsigned char>('A' + i % 26);
  size_t start = debug_text(path).size();
  DebugHexDump("received", data, 100);
  std::string dump = debug_text(path).substr(start);
  // The dump prints the low 32 bits of the address, so the expected text is cut down the same way.
  auto base = static_cast<unsigned>(reinterpret_cast<uintptr_t>(data));
  char first[128], last[128];
  std::snprintf(first, sizeof first,
                "%08X: 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50 - ABCDEFGHIJKLMNOP\n", base);
  // The last line has 4 of its 16 bytes. The 12 missing ones take three columns each, which gives
  // the 36 blanks before the dash.
  std::snprintf(last, sizeof last, "%08X: 53 54 55 56 %-36s- STUV            \n", base + 96, "");
  EXPECT_EQ(dump.rfind("received (100 bytes)\n", 0), 0u);
  EXPECT_NE(dump.find(first), std::string::npos) << dump;
  EXPECT_NE(dump.find(last), std::string::npos) << dump;
  // Lines ending at 16, 80, 96 and the last one; one "..." for those ending at 32, 48 and 64.
  size_t lines = 0;
  for (char c : dump) lines += c == '\n';
  EXPECT_EQ(lines, 1u + 4u + 1u);
  EXPECT_NE(dump.find("\n...\n"), std::string::npos);
}

TEST(DebugHexDump, NullDataDumpsFFBytes) {
  sbxtest::TempRoot tr;
  std::string path = open_debug_file(tr);
  DebugHexDump(nullptr, nullptr, 3);
  // A null pointer is not read: FF stands in for each of the three bytes, and the null title is
  // accepted too.
  EXPECT_NE(debug_text(path).find(": FF FF FF "), std::string::npos);
}

// No credential reaches a sink, whether it comes in a formatted line or in dumped bytes.
TEST(DebugSecrets, CredentialsNeverReachTheDebugFile) {
  sbxtest::TempRoot tr;
  std::string path = open_debug_file(tr);
  const char *secrets[] = {
      "Authorization: Basic YWRtaW46czNjcjN0",
      "Cookie: Veltra-WBSD=0123456789ABCDEF0002deadbeefcafe",
      "Set-Cookie: Veltra-WBSD=00112233; path=/",
      "user=admin&password=s3cr3t&NewPassword=0th3r",
      "cookie:   lang=eng; theme=dark",
  };
  for (const char *s : secrets) {
    DebugPrint("ParseHttpHeader[5]: '%s'\n", s);
    // The secret sits between other header lines, so the dump shows whether masking starts and
    // ends at the right place.
    std::string request = std::string("GET / HTTP/1.0\r\n") + s + "\r\nHost: x\r\n\r\n";
    DebugHexDump("recv", request.data(), static_cast<int>(request.size()));
  }
  std::string text = debug_text(path);
  // The last entry is the hex column's form of the first four characters of the Authorization
  // value, so hiding the text column alone would fail.
  for (const char *leak : {"YWRtaW46czNjcjN0", "0123456789ABCDEF", "deadbeef", "00112233", "s3cr3t",
                           "0th3r", "theme", "dark", "59 57 52 74"})
    EXPECT_EQ(text.find(leak), std::string::npos) << leak << "\n" << text;
  // The names stay, so the lines still tell what was there.
  EXPECT_NE(text.find("'Authorization: <hidden>\n"), std::string::npos);
  EXPECT_NE(text.find("Host: x"), std::string::npos);
  EXPECT_NE(text.find("user=admin&password=<hidden>&"), std::string::npos);
}

// Secrets cut anywhere, at the end of a line or of the buffer, are masked without reading past it.
TEST(DebugSecrets, MaskingCopesWithEveryCut) {
  sbxtest::TempRoot tr;
  std::string path = open_debug_file(tr);
  const std::string line = "Cookie: Veltra-WBSD=abcdef; password=qwerty&x=1\r\n";
  for (size_t cut = 0; cut <= line.size(); cut++) {
    // The copy ends exactly at the cut, so the masking can't find the missing rest of a name or
    // value behind it.
    std::string part = line.substr(0, cut);
    DebugHexDump(nullptr, part.data(), static_cast<int>(part.size()));
    DebugPrint("%s\n", part.c_str());
  }
  std::string text = debug_text(path);
  // Both values fall whole into one 16-byte row of the dump, so a leak would show unbroken in its
  // text column. The shorter entries catch a mask that starts one character late.
  for (const char *leak : {"abcdef", "qwerty", "bcdef", "werty"})
    EXPECT_EQ(text.find(leak), std::string::npos) << leak;
}

TEST(DebugPrinter, PrinterSinkAppendsToTheNamedFile) {
  sbxtest::TempRoot tr;
  open_debug_file(tr);
  std::string printer = tr.root() + "/lpt";
  // The printer is named through the console only; drive the console with one command.
  FILE *in = std::fopen((tr.root() + "/in").c_str(), "w");
  // l asks for the printer name on the next line, and z ends the loop.
  std::fprintf(in, "l\n%s\nz\n", printer.c_str());
  std::fclose(in);
  ASSERT_NE(std::freopen((tr.root() + "/in").c_str(), "r", stdin), nullptr);
  testing::internal::CaptureStdout();
  DebugOpen("console", nullptr, 1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("printer = enabled"), std::string::npos);
  // The sink is switched on before the confirmation is printed, so that line already reaches the
  // printer file.
  EXPECT_NE(sbxtest::read_file(printer).find("printer = enabled"), std::string::npos);
}

}  // namespace
