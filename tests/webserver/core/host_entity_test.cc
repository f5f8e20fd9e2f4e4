/*
 * Checks that CopyHostEntity makes a deep copy of a hostent in pool memory, with its name, aliases
 * and addresses independent of the source. The source is built by hand from local arrays,
 * overwritten after the copy, and the copy is then read back.
 */
#include "webserver/core/host_entity.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>

#include <cstring>

#include "webserver/core/pool.h"

namespace wscore {
namespace {

TEST(HostEntity, CopyOwnsEveryTextAndAddress) {
  char name[] = "server.example";
  char alias1[] = "server", alias2[] = "srv";
  char *aliases[] = {alias1, alias2, nullptr};
  in_addr a1{inet_addr("10.1.2.3")}, a2{inet_addr("192.168.5.7")};
  char *addrs[] = {reinterpret_cast<char *>(&a1), reinterpret_cast<char *>(&a2), nullptr};
  hostent h{};
  h.h_name = name;
  h.h_aliases = aliases;
  h.h_addrtype = AF_INET;
  h.h_length = 4;
  h.h_addr_list = addrs;

  uint32_t root = 0, group = POOL_NEW_GROUP;
  hostent *copy = nullptr;
  int32_t size = 0, alias_count = 0, address_count = 0;
  EXPECT_EQ(CopyHostEntity(&root, &group, &h, &copy, &size, &alias_count, &address_count), 2);
  // Both counts include the closing null entry: two aliases and the null make 3, while the return
  // value 2 leaves it out.
  EXPECT_EQ(alias_count, 3);
  EXPECT_EQ(address_count, 3);
  ASSERT_NE(copy, nullptr);
  // Spares the terminator, so a copy still sharing this array would read as a row of x's.
  memset(name, 'x', sizeof name - 1);  // the original goes away
  memset(&a1, 0, sizeof a1);
  EXPECT_STREQ(copy->h_name, "server.example");
  EXPECT_STREQ(copy->h_aliases[1], "srv");
  EXPECT_EQ(copy->h_aliases[2], nullptr);
  EXPECT_EQ(memcmp(copy->h_addr_list[0], "\x0a\x01\x02\x03", 4), 0);
  EXPECT_EQ(copy->h_addr_list[2], nullptr);
  // An alias text must lie between the copy's start and start plus size, so size covers the texts
  // as well as the structure.
  const char *block = reinterpret_cast<const char *>(copy);
  EXPECT_GE(copy->h_aliases[1], block);
  EXPECT_LT(copy->h_aliases[1], block + size);
  VltWbsoFreePools(root, "test", __LINE__);
}

TEST(HostEntity, NoAliasesNoAddresses) {
  char name[] = "lonely";
  char *none[] = {nullptr};
  hostent h{};
  h.h_name = name;
  h.h_aliases = none;
  h.h_addr_list = none;
  h.h_length = 4;
  uint32_t root = 0, group = POOL_NEW_GROUP;
  hostent *copy = nullptr;
  // The three output pointers may be null when the caller has no use for them.
  EXPECT_EQ(CopyHostEntity(&root, &group, &h, &copy, nullptr, nullptr, nullptr), 0);
  EXPECT_STREQ(copy->h_name, "lonely");
  EXPECT_EQ(copy->h_aliases[0], nullptr);
  VltWbsoFreePools(root, "test", __LINE__);
}

}  // namespace
}  // namespace wscore
