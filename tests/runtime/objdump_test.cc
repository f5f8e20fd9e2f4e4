#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

#include "runtime/log.h"
#include "runtime/obj.h"
#include "tests/runtime/misc_record.h"
#include "tests/support/fixtures.h"

namespace {

// The dump with the time and log prefix of every fragment taken out; the fragment count too.
std::string dump(const rt::obj_header *rec, int with_items, int *fragments) {
  char *buf = nullptr;
  size_t len = 0;
  FILE *mem = open_memstream(&buf, &len);
  rt::dump_obj(mem, rec, with_items);
  fclose(mem);
  std::string out(buf, len);
  free(buf);
  std::regex stamp(
      R"([A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} \S+ dumper\[[0-9]+\]: )");
  *fragments = static_cast<int>(
      std::distance(std::sregex_iterator(out.begin(), out.end(), stamp), std::sregex_iterator()));
  return std::regex_replace(out, stamp, "");
}

TEST(ObjDump, PrintsTheNamesAndEveryItem) {
  sbxtest::TempRoot tr;
  ASSERT_EQ(rt::agentlog_init("/usr/sbin/dumper"), 0);
  rt::obj_header *rec = sbxtest::make_misc();
  ASSERT_NE(rec, nullptr);
  int fragments = 0;
  EXPECT_EQ(dump(rec, 0, &fragments), "\n*** host/misc - " + std::string(rec->path) + "\n");
  EXPECT_EQ(fragments, 1);

  std::string all = dump(rec, 1, &fragments);
  EXPECT_EQ(fragments, 1 + 13 * 2 + 6);  // STRING, RAW and OID items add a "\n" fragment
  const char *lines[] = {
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
  for (const char *l : lines) EXPECT_NE(all.find(l), std::string::npos) << l << "in\n" << all;
  free(rec);
}

TEST(ObjDump, UnknownCodesAndOverlongRawLengths) {
  sbxtest::TempRoot tr;
  ASSERT_EQ(rt::agentlog_init("dumper"), 0);
  rt::obj_header *rec = sbxtest::make_misc();
  rt::obj_item *guid = &rt::obj_items(rec)[7];
  guid->length.set(500);  // bounded by the max length of 16
  guid->status = 9;
  int fragments = 0;
  std::string all = dump(rec, 1, &fragments);
  EXPECT_NE(all.find("\"           vltHoGUID\"       RAW UNKNOWN RD/WR: \nDE A 1 0 0 0 0 0 0 0 0 0 "
                     "0 0 0 0 \n"),
            std::string::npos)
      << all;
  free(rec);
}

}  // namespace
