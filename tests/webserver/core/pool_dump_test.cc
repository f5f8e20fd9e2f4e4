/*
 * Checks what the pool diagnostics print: a dump in the debug file, an HTML listing and JavaScript
 * objects sent through a print callback. Each test makes a few allocations of known size, so
 * totals can be worked out by hand, and then looks for fragments of the output. The pools are
 * freed last because the output describes live pools.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "tests/webserver/core/support.h"
#include "webserver/core/pool.h"

namespace {

using namespace wscore;
using wscoretest::count;
using wscoretest::print_to_string;

TEST(PoolDiagnostics, DumpListsPoolsFreeBlocksAndTotals) {
  sbxtest::TempRoot tr;
  std::string path = wscoretest::open_debug_file(tr);
  uint32_t root = 0, group = POOL_NEW_GROUP;
  void *a = VltWbsoCallocMemory(&root, &group, 1, 100, "http", 7);
  VltWbsoCallocMemory(&root, &group, 1, 100, "http", 8);
  VltWbsoFreeMemory(a, "http", 9);
  VltWbsoNamePool(root, group, "/index.htm", "http", 10);
  VltWbsoDumpPools(root);
  // Root 60 is invalid, which yields a message and zero totals instead of stopping the process.
  VltWbsoDumpPools(60);
  std::string text = wscoretest::debug_text(path);
  EXPECT_NE(text.find("VltWbsoDumpPools: root " + std::to_string(root) + "\n"), std::string::npos);
  EXPECT_NE(text.find("/65536 /index.htm("), std::string::npos);
  EXPECT_NE(text.find(") http#7 base "), std::string::npos);
  EXPECT_EQ(count(text, "'free'] "), 2u);  // the freed block and the rest of the pool
  // Each 100-byte request takes 128 bytes plus a 32-byte header, so 65536 - 2 * 160 = 65216, the
  // size of the free tail block.
  EXPECT_NE(text.find("VltWbsoDumpPools: number 1 total 65536 free 65216\n"), std::string::npos);
  EXPECT_NE(
      text.find("VltWbsoDumpPools: invalid root 60\nVltWbsoDumpPools: number 0 total 0 free 0\n"),
      std::string::npos);
  VltWbsoFreePools(root, "http", 11);
}

TEST(PoolDiagnostics, HtmlListingAndJavaScriptObjects) {
  uint32_t r1 = 0, r2 = 0, g1 = POOL_NEW_GROUP, g2 = POOL_NEW_GROUP;
  VltWbsoCallocMemory(&r1, &g1, 1, 64, "server", 20);
  VltWbsoCallocMemory(&r2, &g2, 1, 64, "client", 21);
  // The 64-byte block leaves too little room for 65536 bytes, so this root gets a second pool:
  // three pools overall, 3 * 65536 = 196608.
  VltWbsoCallocMemory(&r2, &g2, 1, 65536, "client", 22);
  std::string page;
  WriteDebugPoolInformation(&page, "", print_to_string);
  EXPECT_EQ(count(page, "Memory Root "), 2u);
  EXPECT_EQ(count(page, "\r\n  Pool["), 3u);
  EXPECT_NE(page.find("<b>      server#20   </b>"), std::string::npos);
  EXPECT_NE(page.find("<a href='dbgdump.htm?Address="), std::string::npos);
  EXPECT_NE(page.find("Total Memory in all pools = 196608\r\n"), std::string::npos);

  std::string one;
  // The query counts roots from zero while the page prints them from one, hence r2 - 1.
  std::string query = "Root=" + std::to_string(r2 - 1) + "&other=1";
  WriteDebugPoolInformation(&one, query.c_str(), print_to_string);
  EXPECT_EQ(count(one, "Memory Root "), 1u);
  EXPECT_NE(one.find("Memory Root " + std::to_string(r2) + "\r\n"), std::string::npos);
  EXPECT_EQ(one.find("Total Memory"), std::string::npos);

  std::string js;
  WriteMemoryObjects(&js, print_to_string);
  EXPECT_EQ(count(js, "new ObjectMemoryPool("), 3u);
  // The second root's figure covers both its pools: 2 * 65536 = 131072.
  EXPECT_NE(js.find("MemoryRoot[1] = new ObjectMemoryRoot(\r\n131072,\r\n"), std::string::npos);
  EXPECT_NE(js.find("\r\nMemoryRootCount = 2;\r\nMemoryPoolCount = 3;\r\n\r\n"), std::string::npos);
  VltWbsoFreePools(r1, "server", 23);
  VltWbsoFreePools(r2, "client", 24);
}

}  // namespace
