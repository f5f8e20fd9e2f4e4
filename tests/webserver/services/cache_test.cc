/*
 * Deletes, checks and expires cached files in a small directory tree and then looks at which files
 * survive. The fixture builds that tree anew for each test, with two user directories and a loose
 * file, and a server record based on the same temporary root. Tests about age first set file times
 * and then pass a limit or a current time to the call, so that no test has to wait.
 */
#include "webserver/services/cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <ctime>
#include <string>

#include "tests/webserver/services/support.h"
#include "webserver/core/pool.h"

namespace {

using namespace wssvc;
using sbxtest::file_exists;

// Sets access and modification time alike. A failed assertion leaves only this helper, not the
// test that called it.
void age(const std::string &path, time_t mtime) {
  struct utimbuf t {
    mtime, mtime
  };
  ASSERT_EQ(utime(path.c_str(), &t), 0);
}

class Cache : public ::testing::Test {
 protected:
  Cache() : server_(tr_.root() + "/wbem") {
    for (const char *f : {"USER0001/page.htm", "USER0001/sub/deep.htm", "USER0001/.keep",
                          "USER0002/a.tpl", "x.bug"})
      tr_.write(std::string("wbem/cache/") + f, "x");
  }
  std::string cache(const std::string &rel = "") {
    return tr_.root() + "/wbem/cache" + (rel.empty() ? "" : "/" + rel);
  }
  // Must stay declared before server_: members are initialized in this order, and the constructor
  // takes the server's base path from tr_.root().
  sbxtest::TempRoot tr_;
  wssvctest::TestServer server_;
};

TEST_F(Cache, PurgeRemovesOneUsersCacheWithItsDirectories) {
  // A hidden file keeps the directory (the "*.*" walk never sees it), as for any hidden name.
  unlink(cache("USER0001/.keep").c_str());
  uint32_t pools = wscore::VltWbsoPoolCount(server_.get()->PoolRoot);
  PurgeUserCache(server_.get(), 1);
  EXPECT_FALSE(file_exists(cache("USER0001")));
  EXPECT_TRUE(file_exists(cache("USER0002/a.tpl")));
  EXPECT_TRUE(file_exists(cache("x.bug")));
  EXPECT_EQ(wscore::VltWbsoPoolCount(server_.get()->PoolRoot),
            pools);  // working buffers given back
}

TEST_F(Cache, DeleteFilesWithoutDirectoryFlagKeepsDirectories) {
  // With 0 as the last argument the pattern removes page.htm but leaves sub and the file in it.
  VltWbsoDeleteFiles(server_.get(), &server_.get()->PoolGroup, cache("USER0001/*.*").c_str(), 0);
  EXPECT_FALSE(file_exists(cache("USER0001/page.htm")));
  EXPECT_TRUE(file_exists(cache("USER0001/sub/deep.htm")));
  EXPECT_TRUE(file_exists(cache("USER0001/.keep")));
  VltWbsoDeleteFiles(server_.get(), &server_.get()->PoolGroup, cache("*.bug").c_str(), 0);
  EXPECT_FALSE(file_exists(cache("x.bug")));
  EXPECT_TRUE(file_exists(cache("USER0002/a.tpl")));
}

TEST_F(Cache, DeleteNeverFollowsASymbolicLinkOutOfTheCache) {
  tr_.write("outside/precious.txt", "keep me");
  ASSERT_EQ(symlink((tr_.root() + "/outside").c_str(), cache("USER0002/link").c_str()), 0);
  // Following the link would delete precious.txt. That USER0002 is gone as well shows the link
  // itself was removed, as a directory must be empty before it can go.
  PurgeUserCache(server_.get(), 2);
  EXPECT_TRUE(file_exists(tr_.root() + "/outside/precious.txt"));
  EXPECT_FALSE(file_exists(cache("USER0002")));
}

TEST_F(Cache, VerifyFindsNewerFilesBelowThePattern) {
  time_t now = time(nullptr);
  for (const char *f : {"USER0001/page.htm", "USER0001/sub/deep.htm", "USER0001/.keep"})
    age(cache(f), now - 7200);
  uint32_t *group = &server_.get()->PoolGroup;
  // The files are 7200 seconds old and the limit is 3600 seconds ago, so none is newer. The 7 is
  // an arbitrary starting result that can be told from the 0 given for a newer file.
  std::string pattern = cache("USER0001/*.*");
  // Only directories and older files: the result comes back unchanged.
  EXPECT_EQ(VltWbsoVerifyFiles(server_.get(), group, pattern.c_str(), now - 3600, 7), 7);
  age(cache("USER0001/.keep"), now);  // hidden: never looked at
  EXPECT_EQ(VltWbsoVerifyFiles(server_.get(), group, pattern.c_str(), now - 3600, 7), 7);
  age(cache("USER0001/sub/deep.htm"), now);  // newer, one level down
  EXPECT_EQ(VltWbsoVerifyFiles(server_.get(), group, pattern.c_str(), now - 3600, 7), 0);
  EXPECT_EQ(VltWbsoVerifyFiles(server_.get(), group, pattern.c_str(), now - 3600, 0), 0);
}

TEST_F(Cache, ExpiryRemovesUserCachesWhoseFilesAreAllOld) {
  // A fixed time makes the limit exact: 2000000000 - 3600 = 1999996400. Files aged by 7200 lie at
  // 1999992800 and expire, while a.tpl at 1999999940 keeps its user's cache.
  const time_t now = 2000000000;
  for (const char *f : {"USER0001/page.htm", "USER0001/sub/deep.htm", "USER0002/a.tpl", "x.bug"})
    age(cache(f), now - 7200);
  age(cache("USER0001/.keep"), now);  // hidden: never looked at, and it keeps its directory
  unlink(cache("USER0001/.keep").c_str());
  tr_.write("wbem/cache/USERS/old.htm", "x");  // not a user's cache: the name has five letters
  age(cache("USERS/old.htm"), now - 7200);
  age(cache("USER0002/a.tpl"), now - 60);  // used a minute ago
  ExpireUserCache(server_.get(), 3600, now);
  EXPECT_FALSE(file_exists(cache("USER0001")));
  EXPECT_TRUE(file_exists(cache("USER0002/a.tpl")));
  EXPECT_TRUE(file_exists(cache("USERS/old.htm")));
  EXPECT_TRUE(file_exists(cache("x.bug")));
  ExpireUserCache(server_.get(), 0, now);  // every user's cache
  EXPECT_FALSE(file_exists(cache("USER0002")));
  EXPECT_TRUE(file_exists(cache("x.bug")));
}

}  // namespace
