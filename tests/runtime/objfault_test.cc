// Object files under faults: a registry on a file system that is full, and a reader in another
// process racing a writer that keeps changing the record's size. A reader only ever sees a whole
// record, the old one or the new one.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "runtime/obj.h"
#include "runtime/paths.h"
#include "tests/support/fixtures.h"
#include "tests/support/tmpfs.h"

namespace {

namespace fs = std::filesystem;

// A record at <registry>/<reg_name> with one RAW item of `size` bytes, all of them `fill`.
rt::obj_header *raw_record(const std::string &reg_name, int size, unsigned char fill) {
  std::string path = rt::suite_path(rt::REGISTRY_ROOT) + "/" + reg_name;
  rt::obj_header *rec = rt::create_obj(nullptr, 1, path.c_str(), 0, size, 1);
  if (rec == nullptr) return nullptr;
  rt::obj_item *item = rt::obj_items(rec);
  unsigned char *value = rt::obj_values(rec);
  (void)rt::define_item(0, item, "vltTestBlob", size, rt::ITEM_RAW, rt::ACCESS_RD,
                        rt::STATUS_ENABLED, value, nullptr);
  std::memset(value, fill, static_cast<size_t>(size));
  return rec;
}

// The fill byte of a record read back whole, or -1 when it is not one of ours, or mixed.
int fill_of(const rt::obj_header *rec) {
  if (rec == nullptr || rec->item_count.get() != 1) return -1;
  const rt::obj_item *item = rt::obj_items(rec);
  const unsigned char *v = rt::obj_item_value(item);
  const int n = item->max_length.get();
  if (rec->total_size.get() != rt::OBJ_HEADER_SIZE + rt::OBJ_ITEM_SIZE + n) return -1;
  for (int i = 1; i < n; ++i)
    if (v[i] != v[0]) return -1;
  return v[0];
}

// Names of the files in dir whose name ends with ".tmp".
std::vector<std::string> leftovers(const std::string &dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto &e : fs::recursive_directory_iterator(dir, ec))
    if (e.path().extension() == ".tmp") out.push_back(e.path());
  return out;
}

TEST(FullRegistry, WritesFailCleanlyAndTheLastWholeRecordStays) {
  sbxtest::TempRoot root;
  sbxtest::SmallTmpfs tmpfs(root.suite(), "64k");
  if (!tmpfs.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here, errno " << tmpfs.error();

  // The first record fits; so does a rewrite of the same size.
  rt::obj_header *rec = raw_record("test/blob", 8 * 1024, 'a');
  ASSERT_NE(rec, nullptr);
  const std::string path = rec->path;
  ASSERT_EQ(rt::log_data(rec), 0);
  std::free(rec);

  // Records that cannot all fit: every write either lands whole or fails and leaves nothing.
  int failed = 0;
  for (int i = 0; i < 16; ++i) {
    rt::obj_header *big = raw_record("test/big." + std::to_string(i), 8 * 1024, 'b');
    ASSERT_NE(big, nullptr);
    if (rt::log_data(big) != 0) {
      ++failed;
      EXPECT_FALSE(sbxtest::file_exists(big->path)) << big->path;
    } else {
      rt::obj_header *back = rt::read_obj_file(big->path);
      EXPECT_EQ(fill_of(back), 'b');
      std::free(back);
    }
    std::free(big);
  }
  EXPECT_GT(failed, 0) << "the tmpfs never filled up";

  // A rewrite that no longer fits fails, and readers still see the last whole record.
  rec = raw_record("test/blob", 40 * 1024, 'c');
  ASSERT_NE(rec, nullptr);
  EXPECT_NE(rt::log_data(rec), 0);
  std::free(rec);
  rt::obj_header *back = rt::read_obj_file(path.c_str());
  EXPECT_EQ(fill_of(back), 'a');
  std::free(back);
  EXPECT_TRUE(leftovers(root.suite()).empty());
}

TEST(RegistryRace, AReaderInAnotherProcessSeesOnlyWholeRecords) {
  sbxtest::TempRoot root;
  rt::obj_header *rec = raw_record("test/race", 64, 0);
  ASSERT_NE(rec, nullptr);
  const std::string path = rec->path;
  ASSERT_EQ(rt::log_data(rec), 0);
  std::free(rec);

  // The writer alternates between a small and a large record, each filled with its generation.
  pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    for (int gen = 1; gen <= 2000; ++gen) {
      rt::obj_header *r =
          raw_record("test/race", gen % 2 ? 64 : 6000, static_cast<unsigned char>(gen));
      if (r == nullptr || rt::log_data(r) != 0) _exit(1);
      std::free(r);
    }
    _exit(0);
  }

  int reads = 0, bad = 0, status = 0;
  while (waitpid(writer, &status, WNOHANG) == 0) {
    rt::obj_header *r = rt::read_obj_file(path.c_str());
    if (fill_of(r) < 0) ++bad;
    std::free(r);
    ++reads;
  }
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(bad, 0) << "of " << reads << " reads";
  EXPECT_GT(reads, 0);
  EXPECT_TRUE(leftovers(root.suite()).empty());
}

}  // namespace
