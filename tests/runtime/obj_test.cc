/*
 * Builds registry records on a queue below a temporary root and checks them from creation to
 * deletion. Tests start from an empty list, add records through create_obj or make_misc, then look
 * at the header, the descriptors and the values. The list owns its records, so the pointers held
 * by a test die with delete_obj. A file exists only after log_data, and delete_obj removes it
 * together with the record.
 */
#include "runtime/obj.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/paths.h"
#include "runtime/regtree.h"
#include "tests/runtime/misc_record.h"
#include "tests/support/fixtures.h"

namespace {

class Obj : public ::testing::Test {
 protected:
  sbxtest::TempRoot tr;
  rt::queue_node *list = nullptr;
  // tr is declared first and so is set up before suite_path works out this path; the order of the
  // two matters.
  std::string reg = rt::suite_path(rt::REGISTRY_ROOT);
  void TearDown() override { rt::delete_obj(&list, nullptr, 0); }
  // Makes a record with one item and 8 value bytes, 252 + 80 + 8 = 340 in all. The list owns the
  // result, which is null on refusal.
  rt::obj_header *make(int id, const std::string &name, int parse = 1) {
    return rt::create_obj(&list, id, (reg + "/" + name).c_str(), parse, 8, 1);
  }
  std::string order() {
    std::string out;
    rt::queue_node *cursor = list;
    while (void *d = rt::queue_get(list, &cursor, rt::QUEUE_GET_NEXT)) {
      auto *rec = static_cast<rt::obj_header *>(d);
      out += std::to_string(rec->id.get()) + ":" + rec->reg_name + " ";
    }
    return out;
  }
};

TEST_F(Obj, CreateFillsTheHeader) {
  ASSERT_EQ(rt::set_obj_mbox(4321), 0);
  rt::obj_header *rec = sbxtest::make_misc(&list, 7);
  // The word is process-wide, so it goes back to -1 before the next assertion can leave the test
  // with it still set.
  rt::set_obj_mbox(-1);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->mbox.get(), 4321);
  EXPECT_EQ(std::string(rec->path), reg + "/host/misc");
  EXPECT_STREQ(rec->reg_name, "host/misc");
  EXPECT_EQ(rec->id.get(), 7);
  EXPECT_EQ(rec->index_count.get(), 0);
  // A header of 252, 13 descriptors of 80 and 573 value bytes.
  EXPECT_EQ(rec->total_size.get(), 1865);
  EXPECT_EQ(rec->item_count.get(), 13);
  EXPECT_EQ(rec->value_size.get(), 573);
  EXPECT_EQ(rec->items_ptr.get(), 0u);
  EXPECT_EQ(rec->values_ptr.get(), 0u);
  auto *bytes = reinterpret_cast<unsigned char *>(rec);
  EXPECT_EQ(reinterpret_cast<unsigned char *>(rt::obj_items(rec)), bytes + 252);
  EXPECT_EQ(rt::obj_values(rec), bytes + 252 + 80 * 13);
  EXPECT_TRUE(sbxtest::file_exists(reg + "/host"));        // the parent is made
  EXPECT_FALSE(sbxtest::file_exists(reg + "/host/misc"));  // the file is the caller's to write
}

// Numbers after dots become index entries, negative ones too, so host/t.1.2 yields 1 and 2. A
// suffix such as .dat yields none, and parse 0 leaves swver.13 whole.
TEST_F(Obj, InstanceSuffixParsing) {
  struct Case {
    const char *name;
    int parse;
    std::vector<int32_t> index;
  } cases[] = {
      {"host/info", 1, {}},      {"host/swver.12", 1, {12}}, {"host/row.-1", 1, {-1}},
      {"host/t.1.2", 1, {1, 2}}, {"host/swver.13", 0, {}},   {"host/vltho.dat", 1, {}},
  };
  int id = 1;
  for (const Case &c : cases) {
    rt::obj_header *rec = make(id++, c.name, c.parse);
    ASSERT_NE(rec, nullptr) << c.name;
    ASSERT_EQ(rec->index_count.get(), static_cast<int32_t>(c.index.size())) << c.name;
    for (size_t i = 0; i < c.index.size(); ++i) EXPECT_EQ(rec->index[i].get(), c.index[i]);
  }
}

TEST_F(Obj, RefusesWhatTheRecordCannotHold) {
  std::string long_name(60, 'n');
  EXPECT_EQ(make(1, "host/" + std::string(100, 'p')), nullptr);  // path over 99
  // The path has 63 characters and would fit; the 62-character name does not fit the 60 bytes
  // between offsets 0x68 and 0xA4.
  EXPECT_EQ(rt::create_obj(&list, 1, ("/" + long_name + "/x").c_str(), 1, 8, 1), nullptr);
  // Sixteen numbers, while the header has room for 15 between the id and the index count.
  EXPECT_EQ(make(1, "host/t.1.2.3.4.5.6.7.8.9.10.11.12.13.14.15.16"), nullptr);
  EXPECT_EQ(rt::create_obj(&list, 1, (reg + "/host/x").c_str(), 1, -1, 1), nullptr);
  EXPECT_EQ(rt::create_obj(&list, 1, (reg + "/host/x").c_str(), 1, 8, -1), nullptr);
  EXPECT_EQ(rt::create_obj(&list, 1, (reg + "/host/x").c_str(), 1, 1 << 20, 1), nullptr);
  EXPECT_EQ(list, nullptr);
}

TEST_F(Obj, ListKeepsIdOrderAndEqualIdsInInsertionOrder) {
  ASSERT_NE(make(3, "host/c"), nullptr);
  ASSERT_NE(make(1, "host/a"), nullptr);
  ASSERT_NE(make(2, "host/b"), nullptr);
  ASSERT_NE(make(1, "host/a2"), nullptr);  // same id, other name: accepted, after the first
  ASSERT_NE(make(0, "host/z"), nullptr);
  EXPECT_EQ(make(9, "host/b"), nullptr);  // same name: refused
  EXPECT_EQ(order(), "0:host/z 1:host/a 1:host/a2 2:host/b 3:host/c ");
}

TEST_F(Obj, FindByNameOrId) {
  rt::obj_header *a = make(5, "host/a");
  rt::obj_header *b = make(5, "host/b");
  // A name, when given, decides alone: no record here has id 0, still host/b is found, and below a
  // wrong name gives null though id 5 exists. Without a name the first record with the id wins.
  EXPECT_EQ(rt::find_obj(list, 0, "host/b"), b);
  EXPECT_EQ(rt::find_obj(list, 5, nullptr), a);
  EXPECT_EQ(rt::find_obj(list, 6, nullptr), nullptr);
  EXPECT_EQ(rt::find_obj(list, 5, "host/none"), nullptr);
  EXPECT_EQ(rt::find_obj(nullptr, 5, nullptr), nullptr);
}

TEST_F(Obj, DeleteForms) {
  rt::obj_header *a = make(1, "host/a");
  rt::obj_header *b = make(2, "host/b");
  rt::obj_header *b2 = make(2, "host/b2");
  rt::obj_header *c = make(3, "host/c");
  for (rt::obj_header *r : {a, b, b2, c}) ASSERT_EQ(rt::log_data(r), 0);

  EXPECT_EQ(rt::delete_obj(&list, nullptr, 1), 0);  // by id
  EXPECT_FALSE(sbxtest::file_exists(reg + "/host/a"));
  EXPECT_EQ(rt::delete_obj(&list, nullptr, 1), -1);
  EXPECT_EQ(rt::delete_obj(&list, b2, 0), 0);  // by record: its twin with the same id stays
  EXPECT_FALSE(sbxtest::file_exists(reg + "/host/b2"));
  EXPECT_TRUE(sbxtest::file_exists(reg + "/host/b"));
  EXPECT_EQ(order(), "2:host/b 3:host/c ");

  rt::obj_header *loose = rt::create_obj(nullptr, 9, (reg + "/host/loose").c_str(), 1, 4, 0);
  ASSERT_EQ(rt::log_data(loose), 0);
  EXPECT_EQ(rt::delete_obj(&list, loose, 0), -1);   // not listed
  EXPECT_EQ(rt::delete_obj(nullptr, loose, 0), 0);  // no list: file and record go
  EXPECT_FALSE(sbxtest::file_exists(reg + "/host/loose"));
  EXPECT_EQ(rt::delete_obj(nullptr, nullptr, 0), 0);

  // With no record given, id 0 stands for the whole list, so it cannot pick out a record whose id
  // is 0.
  EXPECT_EQ(rt::delete_obj(&list, nullptr, 0), 0);  // all
  EXPECT_EQ(list, nullptr);
  EXPECT_TRUE(rt::is_dir_empty((reg + "/host").c_str()));
}

TEST_F(Obj, ItemsAndTheirHandlers) {
  rt::obj_header *rec = sbxtest::make_misc(&list);
  ASSERT_NE(rec, nullptr);
  rt::obj_item *items = rt::obj_items(rec);
  EXPECT_EQ(items[4].max_length.get(), 256);
  EXPECT_EQ(items[4].length.get(), 256);
  EXPECT_EQ(items[4].item_id.get(), 4);
  EXPECT_EQ(rt::obj_item_value(&items[0]), rt::obj_values(rec));
  // The offset counts from the descriptor itself: 12 descriptors lie from item 1 to the value
  // area, then the 4 bytes of item 0's value, 964 in all.
  EXPECT_EQ(items[1].value_offset.get(), 80 * 12 + 4);
  EXPECT_EQ(rt::obj_item_u32(&items[1]), 18u);
  EXPECT_EQ(rt::obj_item_i32(&items[2]), -5);
  EXPECT_EQ(rt::obj_item_text(&items[3]), "Web server");

  EXPECT_EQ(items[0].handler.get(), 0u);
  EXPECT_EQ(rt::obj_item_handler(&items[0]), nullptr);
  EXPECT_NE(items[3].handler.get(), 0u);
  // The descriptor holds a table slot, not an address. Slot 0 stands for no handler, and one this
  // process has not filled gives null.
  EXPECT_EQ(items[3].handler.get(), items[4].handler.get());  // one table slot per handler
  EXPECT_EQ(rt::obj_item_handler(&items[3]), &sbxtest::misc_handler);
  items[3].handler.set(1000);  // a slot from another process
  EXPECT_EQ(rt::obj_item_handler(&items[3]), nullptr);

  EXPECT_EQ(rt::find_item_index("vltHoPollFreq", rec), 6);
  EXPECT_EQ(rt::find_item_index("vltHoPoll", rec), -1);
  EXPECT_EQ(rt::find_item_index("nothing", rec), -1);
  rt::define_item(12, &items[12], "vltHoPollFreq", 4, rt::ITEM_UNSIGNED, rt::ACCESS_RD,
                  rt::STATUS_ENABLED, rt::obj_values(rec), nullptr);
  EXPECT_EQ(rt::find_item_index("vltHoPollFreq", rec), 6);  // the first of two
}

TEST_F(Obj, ItemNameOfSixtyCharactersIsKeptUnterminated) {
  rt::obj_header *rec = rt::create_obj(&list, 1, (reg + "/host/n").c_str(), 1, 4, 1);
  std::string name(70, 'q');
  rt::define_item(0, rt::obj_items(rec), name.c_str(), 4, rt::ITEM_UNSIGNED, rt::ACCESS_RD,
                  rt::STATUS_ENABLED, rt::obj_values(rec), nullptr);
  EXPECT_EQ(rt::obj_item_name(rt::obj_items(rec)), std::string(60, 'q'));
  // The 60 bytes fill the field with no NUL, so the comparison has to stop at the end of the
  // field.
  EXPECT_EQ(rt::find_item_index(std::string(60, 'q').c_str(), rec), 0);
  EXPECT_EQ(rt::find_item_index(name.c_str(), rec), -1);
}

TEST_F(Obj, NumberItemsShorterThanFourBytesStayInsideTheirRoom) {
  // A record whose one item reserves 2 bytes at the very end of its value area, as a damaged
  // file can have it: reads and writes touch those 2 bytes only.
  rt::obj_header *rec = rt::create_obj(&list, 1, (reg + "/host/short").c_str(), 1, 2, 1);
  ASSERT_NE(rec, nullptr);
  rt::obj_item *item = rt::obj_items(rec);
  unsigned char *value = rt::obj_values(rec);
  rt::define_item(0, item, "vltTestShort", 2, rt::ITEM_UNSIGNED, rt::ACCESS_RD, rt::STATUS_ENABLED,
                  value, nullptr);
  value[0] = 0x34;
  value[1] = 0x12;
  EXPECT_EQ(rt::obj_item_u32(item), 0x1234u);
  rt::obj_item_set_u32(item, 0xAABBCCDDu);
  EXPECT_EQ(value[0], 0xDD);
  EXPECT_EQ(value[1], 0xCC);
  // The signed read fills up with zeros and does not extend the sign: 0xCCDD reads as 52445,
  // although its top bit is set.
  EXPECT_EQ(rt::obj_item_i32(item), 0xCCDD);
}

TEST_F(Obj, IdsCountUpFromWhereTheyAre) {
  int first = rt::next_obj_id();
  // The counter outlives a test, so only its lower bound and its steps of one can be relied on.
  EXPECT_GE(first, 1);
  EXPECT_EQ(rt::next_obj_id(), first + 1);
  EXPECT_EQ(rt::next_obj_id(), first + 2);
}

TEST_F(Obj, Comparators) {
  rt::obj_header *a = make(1, "host/a");
  rt::obj_header *b = make(2, "host/b");
  int32_t two = 2;
  EXPECT_EQ(rt::obj_name_compare("host/a", a), 0);
  EXPECT_NE(rt::obj_name_compare("host/a", b), 0);
  // The key comes first, and the sign is that of key minus record: 2 against id 3 is negative.
  EXPECT_EQ(rt::obj_id_match(&two, b), 0);
  EXPECT_LT(rt::obj_id_match(&two, make(3, "host/c")), 0);
  EXPECT_LT(rt::obj_id_compare(a, b), 0);
  EXPECT_GT(rt::obj_id_compare(b, a), 0);
  EXPECT_EQ(rt::obj_id_compare(a, a), 0);
}

}  // namespace
