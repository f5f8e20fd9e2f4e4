// MAIL_DUMP's object dump: a registry object, a missing one, and names that would leave the
// registry root.
#include "peer/dump.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/obj.h"
#include "runtime/paths.h"
#include "tests/support/fixtures.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

class DumpObject : public ::testing::Test {
 protected:
  // Stores one object, host/info, with a single unsigned item of value 77. The record in memory is
  // freed afterwards, so a dump has to find the object by its name.
  void SetUp() override {
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    reg = rt::suite_path(rt::REGISTRY_ROOT);
    sbxtest::mkdirs(reg);
    rt::obj_header *rec = rt::create_obj(nullptr, 1, (reg + "/host/info").c_str(), 1, 4, 1);
    ASSERT_NE(rec, nullptr);
    rt::define_item(0, rt::obj_items(rec), "vltHoTestValue", 4, rt::ITEM_UNSIGNED, rt::ACCESS_RD,
                    rt::STATUS_ENABLED, rt::obj_values(rec), nullptr);
    rt::obj_item_set_u32(rt::obj_items(rec), 77);
    ASSERT_EQ(rt::log_data(rec), 0);
    std::free(rec);
    ASSERT_EQ(chdir(reg.c_str()), 0);  // the peer works from the registry root
  }
  // Runs before the members are destroyed, so the process has left the registry directory by the
  // time root goes.
  void TearDown() override { ASSERT_EQ(chdir(saved), 0); }

  // Passes the full size, so a zero byte inside the name reaches the dump as well.
  int dump(const std::string &name) { return peer::do_dump_object(name.data(), name.size()); }

  sbxtest::TempRoot root;
  std::string reg;
  char saved[PATH_MAX];
};

TEST_F(DumpObject, DumpsTheObjectWithItsItems) {
  CaptureStdout();
  // The 17 bytes hold a name of 9: it ends at the first zero byte, and the rest must not count.
  EXPECT_EQ(dump(std::string("host/info") + '\0' + "ignored"), 0);
  std::string out = GetCapturedStdout();
  EXPECT_NE(out.find("*** host/info - "), std::string::npos) << out;
  EXPECT_NE(out.find("vltHoTestValue"), std::string::npos) << out;
  EXPECT_NE(out.find("77\n"), std::string::npos) << out;
}

TEST_F(DumpObject, MissingObjectIsAPlainLine) {
  CaptureStdout();
  EXPECT_EQ(dump("host/none.3"), -1);
  EXPECT_EQ(GetCapturedStdout(), "Can't find object: host/none.3\n");
}

TEST_F(DumpObject, NamesOutsideTheRegistryAreNotOpened) {
  root.write("suite/secret", "x");
  // The third name would lead back to an object that exists, yet it is refused for its form.
  for (const char *name : {"../../secret", "/etc/passwd", "host/../host/info", "host/info/"}) {
    SCOPED_TRACE(name);
    CaptureStdout();
    EXPECT_EQ(dump(name), -1);
    // A missing object prints a line; silence shows that the name was refused before any lookup.
    EXPECT_EQ(GetCapturedStdout(), "");
  }
}

}  // namespace
