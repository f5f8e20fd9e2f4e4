/*
 * Checks how mounted file systems become host/filesys objects, from the arithmetic on raw
 * statistics up to the files in the registry. The first two tests call the figure and description
 * helpers directly. The others write a mount table under a temporary root, let a fake statvfs
 * answer from g_stats, run do_filesys() and compare the rows in memory, the registry files and the
 * captured log. Several of them walk more than once, because what they check is how a row carries
 * over from one poll to the next.
 */
#include "hostagent/fs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "hostagent/hostobj.h"
#include "tests/hostagent/capture.h"
#include "tests/hostagent/registry.h"
#include "tests/support/fixtures.h"

namespace hostagent {
namespace {

// Total and available space are each cut to whole megabytes before the subtraction, while the
// percentage comes from the uncut amounts and is rounded to nearest. With 3000 fragments of 1024
// bytes and 1000 available, 2.93 becomes 2 and 0.98 becomes 0, so 2 MB count as used, yet the
// percentage is 2000/3000, or 67, and not 100.
TEST(FilesysFigures, SizesInMegabytesAndReservedSpaceCountsAsUsed) {
  struct Case {
    FsStats s;
    int total, used, percent, nodes, nodes_used;
  } cases[] = {
      // 4 KB fragments: 1000 MB, 250 MB free for users, 50 MB reserved.
      {{4096, 256000, 64000, 1000, 400}, 1000, 750, 75, 1000, 600},
      {{0, 256000, 64000, 10, 10}, 0, 0, 0, 10, 0},      // fragment size 0
      {{4096, 0, 0, 0, 0}, 0, 0, 0, 0, 0},               // empty
      {{4096, 256000, 256000, 5, 5}, 1000, 0, 0, 5, 0},  // all free
      {{1024, 3000, 1000, 7, 0}, 2, 2, 67, 7, 7},        // 2.93 MB, 0.98 MB free
      {{512, 1000, 999, 0, 0}, 0, 0, 0, 0, 0},           // under a megabyte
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

  // A part of 99 characters stays whole, but at 120 the first 96 and three dots make 99 again, so
  // two cut parts joined by " on " come to 202 characters.
  std::string dir120 = "/" + std::string(119, 'm');
  std::string dev100(100, 'v');
  filesys_describe(dir120.c_str(), dev100.c_str(), desc);
  EXPECT_EQ(std::string(desc), dir120.substr(0, 96) + "... on " + dev100.substr(0, 96) + "...");
}

}  // namespace
}  // namespace hostagent

namespace hostagent {
namespace {

using testing::count_of;
using testing::host_file;
using testing::item_i32;
using testing::item_text;
using testing::read_host;
using testing::stderr_of;

// Statistics the fake statvfs answers, by mount point; a missing mount point fails.
std::map<std::string, FsStats> g_stats;

// Answers like the real call, with 0 or with -1 and errno, so erasing a g_stats entry is how a
// test makes one mount point unreadable.
int fake_statvfs(const char *path, FsStats *out) {
  auto it = g_stats.find(path);
  if (it == g_stats.end()) {
    errno = ENOENT;
    return -1;
  }
  *out = it->second;
  return 0;
}

// With fragments of 1 MB the counts are megabytes themselves: megabytes(1000, 400) gives 1000
// total and 600 used, and 1100 nodes with 50 free.
FsStats megabytes(uint64_t total, uint64_t avail) {
  return {1048576, total, avail, 100 + total, 50};
}

class FilesysWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    hostsys().statvfs = fake_statvfs;
    // g_stats is global and outlives the fixture, so entries left by an earlier test would
    // otherwise displace the defaults of mount_table().
    g_stats.clear();
  }
  void TearDown() override {
    filesys_forget();
    hostsys_reset();
  }

  // Writes the mount table: one "device mount-point" pair per line.
  void mount_table(const std::vector<std::pair<std::string, std::string>> &rows) {
    std::string text;
    for (const auto &[dev, dir] : rows) {
      text += dev + " " + dir + " ext4 rw 0 0\n";
      // Figures set beforehand stay, and other mount points get 1000 MB with 400 available. An
      // erased entry would come back here, so a test must erase it after its last call.
      if (!g_stats.count(dir)) g_stats[dir] = megabytes(1000, 400);
    }
    root_.write("host/etc/mtab", text);
  }

  int walk() {
    // -2 differs from both results the tests expect, 0 and -1, so a walk that never ran cannot
    // pass for either.
    int rc = -2;
    log_ = stderr_of([&] { rc = do_filesys(); });
    return rc;
  }

  std::vector<std::pair<std::string, int>> rows() {
    FsRow r[32];
    int n = filesys_rows(r, 32);
    std::vector<std::pair<std::string, int>> out;
    // The second bound keeps the loop inside r should the returned count exceed 32.
    for (int i = 0; i < n && i < 32; ++i) out.emplace_back(r[i].mount_point, r[i].instance);
    return out;
  }

  sbxtest::TempRoot root_;
  std::string log_;
};

using Rows = std::vector<std::pair<std::string, int>>;

TEST_F(FilesysWalk, RowsMirrorTheMountTable) {
  g_stats["/data"] = {4096, 256000, 64000, 1000, 400};
  mount_table({{"/dev/sda1", "/"}, {"/dev/sdb1", "/data"}});
  ASSERT_EQ(walk(), 0);
  EXPECT_EQ(rows(), (Rows{{"/", 0}, {"/data", 1}}));
  auto r = read_host("filesys.1");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->index_count.get(), 1);
  EXPECT_EQ(r->index[0].get(), 1);
  EXPECT_EQ(item_i32(r.get(), "vltHoFileSysIndex"), 1);
  EXPECT_EQ(item_text(r.get(), "vltHoFileSysDesc"), "/data on /dev/sdb1");
  EXPECT_EQ(item_i32(r.get(), "vltHoFileSysSpaceTotal"), 1000);
  EXPECT_EQ(item_i32(r.get(), "vltHoFileSysSpaceUsed"), 750);
  EXPECT_EQ(item_i32(r.get(), "vltHoFileSysPercentSpaceUsed"), 75);
  EXPECT_EQ(item_i32(r.get(), "vltHoFileSysAllocUnitsTotal"), 1000);
  EXPECT_EQ(item_i32(r.get(), "vltHoFileSysAllocUnitsUsed"), 600);
  EXPECT_EQ(r->item_count.get(), 7);
  EXPECT_EQ(r->value_size.get(), 280);
}

TEST_F(FilesysWalk, NewcomerTakesTheLowestFreeNumberAndTheNextIndex) {
  mount_table({{"a", "/a"}, {"b", "/b"}, {"c", "/c"}});
  ASSERT_EQ(walk(), 0);
  mount_table({{"a", "/a"}, {"c", "/c"}});
  ASSERT_EQ(walk(), 0);
  // The file goes with its row, and /c keeps number 2 instead of moving down into the gap.
  EXPECT_FALSE(sbxtest::file_exists(host_file("filesys.1")));
  EXPECT_EQ(rows(), (Rows{{"/a", 0}, {"/c", 2}}));
  mount_table({{"a", "/a"}, {"c", "/c"}, {"d", "/d"}});
  ASSERT_EQ(walk(), 0);
  EXPECT_EQ(rows(), (Rows{{"/a", 0}, {"/d", 1}, {"/c", 2}}));
  auto r = read_host("filesys.1");
  ASSERT_TRUE(r);
  // The file number and the index item part ways here: /d reuses file number 1, which /b gave up,
  // but its index is 3 and not the 1 that /b had.
  EXPECT_EQ(item_i32(r.get(), "vltHoFileSysIndex"), 3);
  EXPECT_EQ(item_text(r.get(), "vltHoFileSysDesc"), "/d on d");
  // This 3 is a file number, free because 0, 1 and 2 are taken again; it equals the index of /d by
  // coincidence.
  EXPECT_EQ(filesys_lowest_free_index(), 3);
}

TEST_F(FilesysWalk, EmptiedTableDeletesEveryRow) {
  mount_table({{"a", "/a"}, {"b", "/b"}});
  ASSERT_EQ(walk(), 0);
  // An empty table is still a readable one, so the walk succeeds and drops the rows; a missing
  // table fails the poll instead.
  mount_table({});
  ASSERT_EQ(walk(), 0);
  EXPECT_TRUE(rows().empty());
  EXPECT_FALSE(sbxtest::file_exists(host_file("filesys.0")));
  EXPECT_FALSE(sbxtest::file_exists(host_file("filesys.1")));
  EXPECT_EQ(*host_objects(), nullptr);
}

TEST_F(FilesysWalk, SameMountPointTwiceIsOneRowAndTheSecondLineWins) {
  mount_table({{"first", "/m"}, {"second", "/m"}});
  ASSERT_EQ(walk(), 0);
  EXPECT_EQ(rows(), (Rows{{"/m", 0}}));
  EXPECT_EQ(item_text(read_host("filesys.0").get(), "vltHoFileSysDesc"), "/m on second");
}

TEST_F(FilesysWalk, LongMountPointIsShownCutAndStillFoundAgain) {
  std::string dir = "/" + std::string(119, 'x');
  mount_table({{"dev", dir}});
  ASSERT_EQ(walk(), 0);
  // The second walk has to match the row by its full 120-character path. Matching by the cut
  // description would miss it and make a new row with another index.
  ASSERT_EQ(walk(), 0);
  EXPECT_EQ(rows(), (Rows{{dir, 0}}));
  EXPECT_EQ(item_i32(read_host("filesys.0").get(), "vltHoFileSysIndex"), 0);
  EXPECT_EQ(item_text(read_host("filesys.0").get(), "vltHoFileSysDesc"),
            dir.substr(0, 96) + "... on dev");
}

TEST_F(FilesysWalk, FileIsRewrittenOnlyWhenAValueChanged) {
  mount_table({{"a", "/a"}});
  ASSERT_EQ(walk(), 0);
  // Removing the file behind the agent's back turns it into a probe: it can only reappear if a
  // walk writes it.
  ASSERT_EQ(unlink(host_file("filesys.0").c_str()), 0);
  ASSERT_EQ(walk(), 0);  // nothing changed: no write
  EXPECT_FALSE(sbxtest::file_exists(host_file("filesys.0")));
  g_stats["/a"].bavail = 300;
  ASSERT_EQ(walk(), 0);
  auto r = read_host("filesys.0");
  ASSERT_TRUE(r);
  EXPECT_EQ(item_i32(r.get(), "vltHoFileSysSpaceUsed"), 700);
}

TEST_F(FilesysWalk, UnreadableStatisticsKeepTheRowAndItsValues) {
  mount_table({{"a", "/a"}, {"b", "/b"}});
  ASSERT_EQ(walk(), 0);
  // The mount table still lists /a, so the row stays with its last figures, and the walk logs the
  // failure but returns 0.
  g_stats.erase("/a");
  ASSERT_EQ(walk(), 0);
  EXPECT_EQ(count_of(log_, ": Can't update OS filesys object: /a  (PEER3023)\n"), 1u);
  EXPECT_EQ(rows(), (Rows{{"/a", 0}, {"/b", 1}}));
  EXPECT_EQ(item_i32(read_host("filesys.0").get(), "vltHoFileSysSpaceTotal"), 1000);
}

TEST_F(FilesysWalk, MissingMountTableFailsThePoll) {
  EXPECT_EQ(walk(), -1);
  EXPECT_EQ(count_of(log_, ": Can't open the file /etc/mnttab, error 2  (PEER3034)\n"), 1u) << log_;
}

TEST_F(FilesysWalk, FailedCreationFailsThePoll) {
  // A mount point whose row cannot be made: the registry root is a file, not a directory.
  root_.write("suite/var/spool/veltra/foundation/registry", "");
  mount_table({{"a", "/a"}});
  EXPECT_EQ(walk(), -1);
  EXPECT_EQ(count_of(log_, ": Can't create object: /a  (PEER3023)\n"), 1u) << log_;
  // The failed creation must leave nothing half made, neither a row nor an entry in the object
  // list.
  EXPECT_TRUE(rows().empty());
  EXPECT_EQ(*host_objects(), nullptr);
}

TEST_F(FilesysWalk, DeleteAllRemovesEveryRowAndFile) {
  mount_table({{"a", "/a"}, {"b", "/b"}, {"c", "/c"}});
  ASSERT_EQ(walk(), 0);
  EXPECT_EQ(filesys_delete(nullptr), 0);
  EXPECT_TRUE(rows().empty());
  for (const char *f : {"filesys.0", "filesys.1", "filesys.2"})
    EXPECT_FALSE(sbxtest::file_exists(host_file(f))) << f;
}

}  // namespace
}  // namespace hostagent
