/*
 * Checks the file form of a record: log_data writes it, read_obj_file and ObjFileReader give back
 * a copy or null, and update_all_obj_mbox rewrites the owner word. The fixture's sample record is
 * the known good state; tests compare its bytes at fixed offsets, damage them, or rewrite the file
 * while a reader is at work. A copy handed out by a reader belongs to the caller, who frees it,
 * whereas the fixture's record stays with its list.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "runtime/le.h"
#include "runtime/obj.h"
#include "runtime/paths.h"
#include "tests/runtime/misc_record.h"
#include "tests/support/fixtures.h"

namespace {

// The copy into le_i32's bytes works at any offset, aligned or not. Nothing checks the bounds, so
// four bytes must exist there.
int32_t word_at(const std::string &bytes, size_t offset) {
  rt::le_i32 w;
  std::memcpy(w.b, bytes.data() + offset, 4);
  return w.get();
}

void put_word(std::string &bytes, size_t offset, int32_t v) {
  rt::le_i32 w;
  w.set(v);
  std::memcpy(bytes.data() + offset, w.b, 4);
}

// SetUp puts the sample record on the list but writes no file, so a test that needs one calls
// log_data first. misc is borrowed from the list and is freed with it in TearDown.
class ObjFile : public ::testing::Test {
 protected:
  sbxtest::TempRoot tr;
  rt::queue_node *list = nullptr;
  rt::obj_header *misc = nullptr;
  std::string path;
  void SetUp() override {
    misc = sbxtest::make_misc(&list);
    ASSERT_NE(misc, nullptr);
    path = misc->path;
  }
  void TearDown() override { rt::delete_obj(&list, nullptr, 0); }
  void write_bytes(const std::string &bytes) { tr.write(path.substr(tr.root().size() + 1), bytes); }
};

TEST_F(ObjFile, WrittenFileHasTheRecordLayout) {
  ASSERT_EQ(rt::log_data(misc), 0);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 1865);
  EXPECT_EQ(st.st_mode & 07777, 02640u);
  std::string bytes = sbxtest::read_file(path);
  ASSERT_EQ(bytes.size(), 1865u);
  EXPECT_EQ(word_at(bytes, 0x00), -1);  // owner word not set in this process
  EXPECT_EQ(std::string(bytes.c_str() + 0x04), path);
  EXPECT_EQ(std::string(bytes.c_str() + 0x68), "host/misc");
  EXPECT_EQ(word_at(bytes, 0xA4), 7);
  EXPECT_EQ(word_at(bytes, 0xE4), 0);
  EXPECT_EQ(word_at(bytes, 0xE8), 1865);
  EXPECT_EQ(word_at(bytes, 0xEC), 13);
  EXPECT_EQ(word_at(bytes, 0xF0), 573);
  EXPECT_EQ(word_at(bytes, 0xF4), 0);
  EXPECT_EQ(word_at(bytes, 0xF8), 0);
  // Item 6 (vltHoPollFreq) at 0xFC + 6 * 80; its value lies 6 + 4 + 4 + 4 + 64 + 256 + 80 bytes
  // into the value area.
  size_t item = 0xFC + 6 * 80;
  EXPECT_EQ(std::string(bytes.c_str() + item), "vltHoPollFreq");
  EXPECT_EQ(static_cast<uint8_t>(bytes[item + 60]), 4);  // max length, low byte
  EXPECT_EQ(static_cast<uint8_t>(bytes[item + 62]), 4);  // length
  EXPECT_EQ(bytes[item + 64], rt::ITEM_UNSIGNED);
  EXPECT_EQ(bytes[item + 65], rt::ACCESS_RDWR);
  EXPECT_EQ(bytes[item + 66], rt::STATUS_ENABLED);
  EXPECT_EQ(bytes[item + 67], 0);
  EXPECT_NE(word_at(bytes, item + 68), 0);
  size_t value = 0xFC + 13 * 80 + 4 + 4 + 4 + 64 + 256 + 80;
  // The six rooms before this one take 412 bytes, so the value starts at 1292 + 412 = 1704; the
  // descriptor is at 732 and stores the distance, 972.
  EXPECT_EQ(word_at(bytes, item + 72), static_cast<int32_t>(value - item));
  EXPECT_EQ(static_cast<uint8_t>(bytes[item + 76]), 6);  // item id
  EXPECT_EQ(word_at(bytes, value), 30);
  EXPECT_EQ(static_cast<uint8_t>(bytes[1864]), 0xA5);  // private bytes travel too
}

TEST_F(ObjFile, ReadBackEqualsTheWriter) {
  ASSERT_EQ(rt::log_data(misc), 0);
  rt::obj_header *copy = rt::read_obj_file(path.c_str());
  ASSERT_NE(copy, nullptr);
  // A plain byte comparison holds although the two lie at different addresses, because descriptors
  // store distances and not pointers.
  EXPECT_EQ(std::memcmp(copy, misc, 1865), 0);
  for (int i = 0; i < 13; ++i) {
    const rt::obj_item *a = &rt::obj_items(misc)[i], *b = &rt::obj_items(copy)[i];
    EXPECT_EQ(rt::obj_item_value(b) - reinterpret_cast<const unsigned char *>(copy),
              rt::obj_item_value(a) - reinterpret_cast<const unsigned char *>(misc));
  }
  EXPECT_EQ(rt::obj_item_text(&rt::obj_items(copy)[3]), "Web server");
  free(copy);
}

TEST_F(ObjFile, RewriteReplacesALongerFileWhole) {
  write_bytes(std::string(5000, 'z'));
  ASSERT_EQ(rt::log_data(misc), 0);
  EXPECT_EQ(sbxtest::read_file(path).size(), 1865u);
  EXPECT_FALSE(sbxtest::file_exists(path + ".tmp"));
  rt::obj_header *copy = rt::read_obj_file(path.c_str());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->total_size.get(), 1865);
  free(copy);
}

TEST_F(ObjFile, BytesBehindTheRecordAreIgnored) {
  ASSERT_EQ(rt::log_data(misc), 0);
  // The record's total size decides what counts, so 2165 bytes in the file still give a record of
  // 1865.
  write_bytes(sbxtest::read_file(path) + std::string(300, 'z'));
  rt::obj_header *copy = rt::read_obj_file(path.c_str());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(std::memcmp(copy, misc, 1865), 0);
  free(copy);
}

TEST_F(ObjFile, WriteFailureIsReported) {
  std::string dir = path.substr(0, path.rfind('/'));
  // rmdir succeeds because creating the record made the directory and no file yet. An ordinary
  // file then takes the directory's name, so nothing can be created below it, whatever the user's
  // rights.
  ASSERT_EQ(rmdir(dir.c_str()), 0);
  tr.write(dir.substr(tr.root().size() + 1), "a file where the directory was");
  EXPECT_EQ(rt::log_data(misc), -1);
}

TEST_F(ObjFile, MissingFileIsNull) {
  EXPECT_EQ(rt::read_obj_file((path + ".none").c_str()), nullptr);
}

TEST_F(ObjFile, CorruptFilesGiveNull) {
  ASSERT_EQ(rt::log_data(misc), 0);
  const std::string good = sbxtest::read_file(path);
  // Item 0 has a room of 4 bytes, so a length of 5 is too long. Item 3 is a string with a room of
  // 64; moved to 10 bytes before the end, it would run 54 bytes over.
  const size_t item0 = 0xFC, item3 = 0xFC + 3 * 80;
  struct Case {
    const char *what;
    std::function<void(std::string &)> spoil;
  } cases[] = {
      {"empty", [](std::string &b) { b.clear(); }},
      {"shorter than a header", [](std::string &b) { b.resize(100); }},
      {"truncated record", [](std::string &b) { b.resize(1000); }},
      {"one byte short", [](std::string &b) { b.resize(1864); }},
      {"total below a header", [](std::string &b) { put_word(b, 0xE8, 251); }},
      {"total disagrees", [](std::string &b) { put_word(b, 0xE8, 1864); }},
      {"negative total", [](std::string &b) { put_word(b, 0xE8, -1865); }},
      {"huge item count", [](std::string &b) { put_word(b, 0xEC, 0x7FFFFFFF); }},
      {"negative item count", [](std::string &b) { put_word(b, 0xEC, -1); }},
      {"negative value size", [](std::string &b) { put_word(b, 0xF0, -80); }},
      {"over a mebibyte",
       [](std::string &b) {
         // Both words are changed together, 1292 + 1048576 = 1049868, so that they agree with each
         // other and the case is not merely a mismatched total.
         put_word(b, 0xE8, 252 + 80 * 13 + (1 << 20));
         put_word(b, 0xF0, 1 << 20);
       }},
      {"index count 16", [](std::string &b) { put_word(b, 0xE4, 16); }},
      {"value offset outside", [&](std::string &b) { put_word(b, item0 + 72, 100000); }},
      {"value offset before the record", [&](std::string &b) { put_word(b, item0 + 72, -1000); }},
      {"value runs past the end",
       [&](std::string &b) { put_word(b, item3 + 72, 1865 - static_cast<int32_t>(item3) - 10); }},
      {"length above max length", [&](std::string &b) { b[item0 + 62] = 5; }},
      {"string without its NUL",
       [&](std::string &b) {
         // The stored offset counts from the descriptor, so adding item3 gives the place in the
         // file. Filling all 64 bytes leaves no NUL inside the room.
         size_t v = item3 + static_cast<size_t>(word_at(b, item3 + 72));
         std::memset(b.data() + v, 'A', 64);
       }},
  };
  for (const Case &c : cases) {
    std::string bytes = good;
    c.spoil(bytes);
    write_bytes(bytes);
    rt::obj_header *rec = rt::read_obj_file(path.c_str());
    EXPECT_EQ(rec, nullptr) << c.what;
    free(rec);
  }
}

TEST_F(ObjFile, RandomlySpoiledFilesAreRefusedOrSafe) {
  ASSERT_EQ(rt::log_data(misc), 0);
  const std::string good = sbxtest::read_file(path);
  std::mt19937 rng(1865);
  for (int round = 0; round < 400; ++round) {
    std::string bytes = good;
    int flips = 1 + static_cast<int>(rng() % 4);
    for (int f = 0; f < flips; ++f) {
      size_t at = rng() % (0xFC + 13 * 80);  // header and descriptors
      bytes[at] = static_cast<char>(rng());
    }
    // About one round in eight also loses its tail; the remainder keeps the new size below the old
    // one, down to zero.
    if (rng() % 8 == 0) bytes.resize(rng() % bytes.size());
    write_bytes(bytes);
    rt::obj_header *rec = rt::read_obj_file(path.c_str());
    if (rec == nullptr) continue;
    // Whatever is accepted can be walked without leaving the record.
    const rt::obj_item *items = rt::obj_items(rec);
    for (int i = 0; i < rec->item_count.get(); ++i) {
      const unsigned char *v = rt::obj_item_value(&items[i]);
      const auto *base = reinterpret_cast<const unsigned char *>(rec);
      EXPECT_GE(v, base);
      EXPECT_LE(v + items[i].max_length.get(), base + rec->total_size.get());
    }
    free(rec);
  }
}

TEST_F(ObjFile, ReaderNeverSeesAHalfWrittenRecord) {
  ASSERT_EQ(rt::log_data(misc), 0);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (uint32_t n = 0; n < 300; ++n) {
      // The counter goes into item 6 and its low byte into the last 29 bytes of the 573-byte value
      // area, so that two distant places of one generation can be matched: 299 goes with 43.
      rt::obj_item_set_u32(&rt::obj_items(misc)[6], n);
      std::memset(rt::obj_values(misc) + 544, static_cast<int>(n & 0xFF), 29);
      EXPECT_EQ(rt::log_data(misc), 0);
    }
    done = true;
  });
  int reads = 0;
  while (!done || reads == 0) {
    rt::obj_header *rec = rt::read_obj_file(path.c_str());
    ASSERT_NE(rec, nullptr);
    uint32_t n = rt::obj_item_u32(&rt::obj_items(rec)[6]);
    // 30 is what the file holds before the writer's first pass, when the tail carries no matching
    // pattern, so that value is passed over.
    if (n != 30) {
      EXPECT_EQ(rt::obj_values(rec)[544 + 28], n & 0xFF);
    }
    free(rec);
    ++reads;
  }
  writer.join();
}

int open_descriptors() {
  int n = 0;
  // The listing's own descriptor is counted as well, but equally in each call, so the difference
  // between two calls stays right.
  if (DIR *d = opendir("/proc/self/fd")) {
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

// The value of item 6 that a kept reader sees.
int64_t kept_value(rt::ObjFileReader &reader, const std::string &path) {
  rt::obj_header *rec = reader.read(path.c_str());
  // Item values are unsigned 32-bit numbers, so in 64 bits -1 cannot be mistaken for one.
  if (rec == nullptr) return -1;
  int64_t v = rt::obj_item_u32(&rt::obj_items(rec)[6]);
  free(rec);
  return v;
}

// Rewrites come faster than the file system's time stamps move, and a rename over the file
// hands its inode number on to the next file written: only the file's identity while it is
// held open, and its bytes read anew, can tell every rewrite.
TEST_F(ObjFile, KeptReaderSeesEveryRewriteAtTheNextRead) {
  rt::ObjFileReader reader;
  std::string in_place = path.substr(tr.root().size() + 1);
  ASSERT_EQ(rt::log_data(misc), 0);
  for (uint32_t n = 1; n <= 200; ++n) {
    rt::obj_item_set_u32(&rt::obj_items(misc)[6], n);
    SCOPED_TRACE(n);
    switch (n % 4) {
      case 0: {  // rewritten where it is, same inode and size
        ASSERT_EQ(rt::log_data(misc), 0);
        std::string bytes = sbxtest::read_file(path);
        rt::obj_item_set_u32(&rt::obj_items(misc)[6], n + 1000);
        ASSERT_EQ(rt::log_data(misc), 0);
        std::string newer = sbxtest::read_file(path);
        ASSERT_EQ(rt::log_data(misc), 0);  // back to the first inode number, most often
        ASSERT_EQ(kept_value(reader, path), n + 1000);
        // With n = 4 the reader has just seen 1004, and the record holding 4 is now put back into
        // the same inode at the same size.
        tr.write(in_place, bytes);
        EXPECT_EQ(kept_value(reader, path), n);
        continue;
      }
      case 1:  // removed, then written again
        ASSERT_EQ(unlink(path.c_str()), 0);
        // A file held open stays readable after its name is gone, so the reader must go by the
        // path and not just by its descriptor.
        EXPECT_EQ(kept_value(reader, path), -1);
        [[fallthrough]];
      default:
        ASSERT_EQ(rt::log_data(misc), 0);
        EXPECT_EQ(kept_value(reader, path), n);
    }
  }
}

TEST_F(ObjFile, KeptReaderHoldsAFewFilesOnly) {
  ASSERT_EQ(rt::log_data(misc), 0);
  const int before = open_descriptors();
  {
    rt::ObjFileReader reader;
    for (int round = 0; round < 3; ++round)
      for (int i = 0; i < 20; ++i) {
        std::string other = path + "." + std::to_string(i);
        if (round == 0) {
          // Twenty hard links to one file are twenty paths to the reader, more than the eight
          // files it may hold, so later rounds come back to paths it has had to let go.
          ASSERT_EQ(link(path.c_str(), other.c_str()), 0);
        }
        rt::obj_header *rec = reader.read(other.c_str());
        ASSERT_NE(rec, nullptr);
        free(rec);
        EXPECT_LE(open_descriptors() - before, 8 + 1);  // the files and the notice descriptor
      }
    for (int i = 0; i < 20; ++i) unlink((path + "." + std::to_string(i)).c_str());
    EXPECT_EQ(reader.read((path + ".3").c_str()), nullptr);
    EXPECT_EQ(reader.read((path + ".none").c_str()), nullptr);
  }
  EXPECT_EQ(open_descriptors(), before);
}

// The directory of a kept file is moved away or removed and another one takes its place: its
// files are read from the new directory. Files of another directory are kept meanwhile.
TEST_F(ObjFile, KeptReaderFollowsItsDirectoryReplaced) {
  rt::ObjFileReader reader;
  std::string dir = path.substr(0, path.rfind('/'));
  std::string other_dir = dir + ".other";
  ASSERT_EQ(mkdir(other_dir.c_str(), 0700), 0);
  std::string other = other_dir + "/misc";
  rt::obj_item_set_u32(&rt::obj_items(misc)[6], 7);
  ASSERT_EQ(rt::log_data(misc), 0);
  ASSERT_EQ(link(path.c_str(), other.c_str()), 0);
  ASSERT_EQ(kept_value(reader, other), 7);
  std::string moved = dir + ".moved";
  for (uint32_t n = 1; n <= 6; ++n) {
    SCOPED_TRACE(n);
    // Round 1 finds the 7 written before the loop; later rounds find what the round before left.
    ASSERT_EQ(kept_value(reader, path), n == 1 ? 7 : n - 1);
    ASSERT_EQ(rename(dir.c_str(), moved.c_str()), 0);
    EXPECT_EQ(kept_value(reader, path), -1);  // the directory is gone from its path
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    rt::obj_item_set_u32(&rt::obj_items(misc)[6], n);
    ASSERT_EQ(rt::log_data(misc), 0);
    if (n % 2 == 0) {  // renamed back over the new one, or the old one removed
      // The new file replaces the old one inside the moved directory, which then returns to its
      // name: the same directory as at the start of the round, with other contents.
      ASSERT_EQ(rename(path.c_str(), (moved + "/misc").c_str()), 0);
      ASSERT_EQ(rmdir(dir.c_str()), 0);
      ASSERT_EQ(rename(moved.c_str(), dir.c_str()), 0);
    } else {
      ASSERT_EQ(unlink((moved + "/misc").c_str()), 0);
      ASSERT_EQ(rmdir(moved.c_str()), 0);
    }
    EXPECT_EQ(kept_value(reader, path), n);
    // The link still names the first file, for log_data puts a new file at path and does not alter
    // the old one.
    EXPECT_EQ(kept_value(reader, other), 7);
  }
  ASSERT_EQ(unlink(other.c_str()), 0);
  EXPECT_EQ(kept_value(reader, other), -1);
  ASSERT_EQ(rmdir(other_dir.c_str()), 0);
}

TEST_F(ObjFile, KeptReaderRefusesWhatReadObjFileRefuses) {
  rt::ObjFileReader reader;
  ASSERT_EQ(rt::log_data(misc), 0);
  std::string bytes = sbxtest::read_file(path);
  for (const std::string &spoiled : {bytes.substr(0, 100), bytes.substr(0, 1000), std::string()}) {
    write_bytes(spoiled);
    EXPECT_EQ(reader.read(path.c_str()), nullptr) << spoiled.size();
  }
  write_bytes(bytes);
  // A refusal must not stick: once the good bytes are back, two reads in a row agree, and the last
  // check rules out that both were -1.
  EXPECT_EQ(kept_value(reader, path), kept_value(reader, path));
  EXPECT_NE(kept_value(reader, path), -1);
}

TEST_F(ObjFile, OwnerWordOfEveryVisibleFileIsTakenOver) {
  ASSERT_EQ(rt::log_data(misc), 0);
  std::string dir = path.substr(0, path.rfind('/'));
  std::string hidden = dir + "/.keep";
  // Four bytes are just the size of the owner word, so an update of this dot file would show as
  // changed content.
  tr.write(hidden.substr(tr.root().size() + 1), "ABCD");
  rt::update_all_obj_mbox(dir.c_str());
  EXPECT_EQ(word_at(sbxtest::read_file(path), 0), static_cast<int32_t>(getpid()));
  EXPECT_EQ(sbxtest::read_file(hidden), "ABCD");
  rt::update_all_obj_mbox((dir + "/none").c_str());  // logs, no crash
}

}  // namespace
