#include "hostagent/fs.h"

#include <gtest/gtest.h>

#include <string>

namespace hostagent {
namespace {

TEST(FilesysFigures, SizesInMegabytesAndReservedSpaceCountsAsUsed) {
  struct Case {
    FsStats s;
    int total, used, percent, nodes, nodes_used;
  } cases[] = {
      // 4 KB fragments: 1000 MB, 250 MB free for users, 50 MB reserved.
      {{4096, 256000, 64000, 1000, 400}, 1000, 750, 75, 1000, 600},
      {{0, 256000, 64000, 10, 10}, 0, 0, 0, 10, 0},          // fragment size 0
      {{4096, 0, 0, 0, 0}, 0, 0, 0, 0, 0},                   // empty
      {{4096, 256000, 256000, 5, 5}, 1000, 0, 0, 5, 0},      // all free
      {{1024, 3000, 1000, 7, 0}, 2, 2, 67, 7, 7},            // 2.93 MB, 0.98 MB free
      {{512, 1000, 999, 0, 0}, 0, 0, 0, 0, 0},               // under a megabyte
      // 16 TB of 4 KB fragments: the byte count passes 2^32 and 2^40.
      {{4096, 4294967296ull, 2147483648ull, 1, 0}, 16777216, 8388608, 50, 1, 1},
  };
  for (const auto &c : cases) {
    FsValues v{};
    filesys_figures(c.s, v);
    EXPECT_EQ(v.space_total.get(), c.total) << c.s.frsize << " " << c.s.blocks;
    EXPECT_EQ(v.space_used.get(), c.used) << c.s.frsize << " " << c.s.blocks;
    EXPECT_EQ(v.percent_space_used.get(), c.percent) << c.s.frsize << " " << c.s.blocks;
    EXPECT_EQ(v.alloc_units_total.get(), c.nodes);
    EXPECT_EQ(v.alloc_units_used.get(), c.nodes_used);
  }
}

TEST(FilesysDescribe, LongPartsAreCutToNinetySixAndDots) {
  char desc[FS_DESC_SIZE];
  filesys_describe("/boot", "/dev/sda1", desc);
  EXPECT_STREQ(desc, "/boot on /dev/sda1");

  std::string dir99 = "/" + std::string(98, 'd');
  filesys_describe(dir99.c_str(), "tmpfs", desc);
  EXPECT_EQ(std::string(desc), dir99 + " on tmpfs");

  std::string dir120 = "/" + std::string(119, 'm');
  std::string dev100(100, 'v');
  filesys_describe(dir120.c_str(), dev100.c_str(), desc);
  EXPECT_EQ(std::string(desc),
            dir120.substr(0, 96) + "... on " + dev100.substr(0, 96) + "...");
}

}  // namespace
}  // namespace hostagent
