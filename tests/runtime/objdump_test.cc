/*
 * Dumps a sample record through dump_obj into memory and compares the text with what is expected.
 * agentlog_init has to run first, since it sets the program name in the prefix that the helper
 * checks and strips. Records here belong to no list and are freed by the test.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>

#include "runtime/log.h"
#include "runtime/obj.h"
#include "tests/runtime/misc_record.h"
#include "tests/support/fixtures.h"

namespace {

// The dump with the time and log prefix of every line taken out; the line count too. Every
// line must begin with the prefix and hold no other: lines are written whole.
std::string dump(const rt::obj_header *rec, int with_items, int *lines) {
  char *buf = nullptr;
  size_t len = 0;
  FILE *mem = open_memstream(&buf, &len);
  rt::dump_obj(mem, rec, with_items);
  // buf and len are settled only once the stream is closed, and the buffer is then the caller's to
  // free.
  fclose(mem);
  std::string out(buf, len);
  free(buf);
  std::regex stamp(
      R"([A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} \S+ dumper\[[0-9]+\]: )");
  *lines = static_cast<int>(
      std::distance(std::sregex_iterator(out.begin(), out.end(), stamp), std::sregex_iterator()));
  std::istringstream in(out);
  int whole = 0;
  for (std::string line; std::getline(in, line); ++whole) {
    std::smatch m;
    EXPECT_TRUE(std::regex_search(line, m, stamp) && m.position(0) == 0) << line;
    // Taking out every stamp must shorten the line by exactly one stamp; a second one inside the
    // line would break the sum.
    EXPECT_EQ(std::regex_replace(line, stamp, "").size() + m.length(0), line.size()) << line;
  }
  EXPECT_EQ(whole, *lines) << out;
  EXPECT_EQ(out.back(), '\n');
  return std::regex_replace(out, stamp, "");
}

TEST(ObjDump, PrintsTheNamesAndEveryItem) {
  sbxtest::TempRoot tr;
  ASSERT_EQ(rt::agentlog_init("/usr/sbin/dumper"), 0);
  rt::obj_header *rec = sbxtest::make_misc();
  ASSERT_NE(rec, nullptr);
  int lines = 0;
  EXPECT_EQ(dump(rec, 0, &lines), "*** host/misc - " + std::string(rec->path) + "\n");
  EXPECT_EQ(lines, 1);

  std::string all = dump(rec, 1, &lines);
  EXPECT_EQ(lines, 1 + 13 + 6);  // STRING, RAW and OID values take a line of their own
  // Names are padded to 20 characters and not cut, so the 21 characters of vltHoSystemRoleDetail
  // push its line out by one. RAW bytes print as hex without leading zeros: 0x0A is A.
  const char *expected[] = {
      "\"    vltHoMibRevMajor\"  UNSIGNED ENABLED    RD: 1\n",
      "\"   vltHoMibCondition\"    SIGNED ENABLED    RD: -5\n",
      "\"     vltHoSystemRole\"    STRING ENABLED RD/WR: \nWeb server\n",
      "\"    vltHoGenericData\"    STRING ENABLED    WR: \n\n",
      "\"       vltHoPollFreq\"  UNSIGNED ENABLED RD/WR: 30\n",
      "\"           vltHoGUID\"       RAW ENABLED RD/WR: \nDE A 1 \n",
      "\"    vltHoSysObjectId\"       OID ENABLED    RD: \n1.3.6.1.4.1.94761\n",
      "\"    vltHoSignedSpare\"    SIGNED DISABLED    RD: 0\n",
      "\"vltHoSystemRoleDetail\"    STRING ENABLED RD/WR: \n\n",
  };
  for (const char *l : expected) EXPECT_NE(all.find(l), std::string::npos) << l << "in\n" << all;
  free(rec);
}

TEST(ObjDump, UnknownCodesAndOverlongRawLengths) {
  sbxtest::TempRoot tr;
  ASSERT_EQ(rt::agentlog_init("dumper"), 0);
  rt::obj_header *rec = sbxtest::make_misc();
  rt::obj_item *guid = &rt::obj_items(rec)[7];
  guid->length.set(500);  // bounded by the max length of 16
  guid->status = 9;
  int lines = 0;
  std::string all = dump(rec, 1, &lines);
  // All 16 bytes of the room are printed; a length of 500 taken as it stands would run 484 bytes
  // beyond it.
  EXPECT_NE(all.find("\"           vltHoGUID\"       RAW UNKNOWN RD/WR: \nDE A 1 0 0 0 0 0 0 0 0 0 "
                     "0 0 0 0 \n"),
            std::string::npos)
      << all;
  free(rec);
}

}  // namespace
