/*
 * Checks the version table and the two calls around it: the table's shape with its closing row,
 * the answers of WBSOVerifyVersion for server and entry point versions, and the count kept by
 * WBSOBlockUnload and WBSOAllowUnload. The tests call the functions directly, with no server
 * running.
 */
#include "webserver/core/api_version.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace wscore {
namespace {

TEST(ApiVersion, TableHasEveryEntryPointOnceAndEndsWithZeros) {
  std::set<std::string> names;
  for (int i = 0; i < API_VERSION_ROWS; i++) {
    const ApiVersionEntry &row = API_VERSION_TABLE[i];
    ASSERT_NE(row.name, nullptr);
    EXPECT_EQ(row.major, 1u);
    EXPECT_GE(row.version, 1u);
    EXPECT_LE(row.version, 3u);
    names.insert(row.name);
  }
  // The set drops duplicates, so a name listed twice would leave it smaller than the row count.
  EXPECT_EQ(names.size(), static_cast<size_t>(API_VERSION_ROWS));
  const ApiVersionEntry &end = API_VERSION_TABLE[API_VERSION_ROWS];
  EXPECT_EQ(end.major, 0u);
  EXPECT_EQ(end.version, 0u);
  EXPECT_EQ(end.name, nullptr);
}

TEST(ApiVersion, VerifyVersion) {
  struct Case {
    uint32_t major, minor;
    const char *name;
    int result;
    uint32_t out_major, out_minor;
  };
  // A null name asks about the server, here 3.7: asking for 3.8 fails with 1 and reports 3.7.
  // Major 4 fails the same way even with a known name. Names match whatever their case, but only
  // whole: one letter short gives 3.
  const Case cases[] = {
      {3, 7, nullptr, 0, 3, 7},
      {3, 8, nullptr, 1, 3, 7},
      {4, 0, "WBSOUninstall", 1, 3, 7},
      {1, 0, "wbsouninstall", 0, 1, 3},
      {1, 0, "WBSOStartupHTTPServer", 0, 1, 1},
      {1, 0, "OSFindClose", 0, 1, 2},
      {1, 0, "WBSOUninstal", 3, 1, 0},
      {1, 0, "NoSuchCall", 3, 1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name ? c.name : "none");
    uint32_t major = c.major, minor = c.minor;
    EXPECT_EQ(WBSOVerifyVersion(&major, &minor, c.name), c.result);
    EXPECT_EQ(major, c.out_major);
    EXPECT_EQ(minor, c.out_minor);
  }
}

TEST(ApiVersion, LastUnloadHolderLeavingWithoutAProcessEventReturns) {
  WBSOBlockUnload();
  WBSOBlockUnload();
  EXPECT_EQ(unload_holders(), 2);
  WBSOAllowUnload();
  WBSOAllowUnload();
  WBSOAllowUnload();  // never below 0
  EXPECT_EQ(unload_holders(), 0);
}

}  // namespace
}  // namespace wscore
