/*
 * Checks which registry names the peer accepts: a group, one slash and an object, optionally
 * followed by numeric instance parts. The tests cover the form, the length limit and a NUL inside
 * the name.
 */
#include "peer/regname.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct Case {
  const char *name;
  bool ok;
};

TEST(RegistryName, AcceptsOnlyNamesBelowTheRoot) {
  const Case cases[] = {
      {"host/info", true},
      {"host/cpu.0", true},
      {"host/filesys.3", true},
      {"threshold/misc", true},
      {"app_1/obj-x.1.2.-3", true},
      {"", false},
      {"host", false},
      {"/host/info", false},
      {"host/", false},
      {"/etc/passwd", false},
      {"host/../../etc/passwd", false},
      {"../host/info", false},
      {"host/info/x", false},
      {"host/info.", false},
      {"host/info..1", false},
      {"host/info.x", false},
      {"host/info.1.", false},
      {"host/in fo", false},
      {"host/info;rm", false},
      {"host\\info", false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(peer::registry_name_ok(c.name, std::strlen(c.name)), c.ok) << c.name;
}

TEST(RegistryName, LengthLimitIs59) {
  // The prefix "g/" and 57 letters make 59 characters, the longest accepted name; one more letter
  // makes 60 and is refused.
  std::string name = "g/" + std::string(57, 'o');
  EXPECT_TRUE(peer::registry_name_ok(name.c_str(), name.size()));
  name += "o";
  EXPECT_FALSE(peer::registry_name_ok(name.c_str(), name.size()));
  EXPECT_FALSE(peer::registry_name_ok(nullptr, 0));
}

TEST(RegistryName, EmbeddedNulIsRefused) {
  // The size less one is 11: nine characters of "host/info", the NUL and the x. A check that
  // stopped at the NUL would see a valid name.
  const char name[] = "host/info\0x";
  EXPECT_FALSE(peer::registry_name_ok(name, sizeof name - 1));
}

}  // namespace
