/*
 * Tests the software-version table without running a scan: the text made from a firmware
 * variable's bytes, the numbering of rows, updates, and SETs from a peer. Rows are made with
 * swver_create, changed through swver_update or swver_set, and mostly read back from their
 * registry files, so the comparison sees what a reader of the file gets. Tests that follow the
 * next index call make_misc first, because that number lives in host/misc. After a direct
 * swver_set the test calls rt::log_data before it reads the file.
 */
#include "hostagent/swver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostagent/hostobj.h"
#include "runtime/agentmsg.h"
#include "runtime/framework.h"
#include "tests/hostagent/registry.h"
#include "tests/hostagent/swverfix.h"

namespace hostagent {
namespace {

using testing::item_i32;
using testing::item_text;
using testing::read_host;
using testing::SwverTest;

struct VersionCase {
  const char *component;
  std::vector<std::pair<int, unsigned char>> bytes;  // offset, value
  const char *text;
};

void PrintTo(const VersionCase &c, std::ostream *os) { *os << c.component << " " << c.text; }

class FirmwareText : public ::testing::TestWithParam<VersionCase> {};

TEST_P(FirmwareText, ComesFromTheComponentsBytes) {
  const VersionCase &c = GetParam();
  unsigned char var[FIRMWARE_VARIABLE_SIZE] = {};
  // Offsets that are not listed stay zero, so a case also shows what a component makes of missing
  // bytes.
  for (auto [at, v] : c.bytes) var[at] = v;
  EXPECT_EQ(firmware_version_text(var, c.component), c.text);
}

// Each component has its own place for major, minor and letter. CONFIG reads offsets 3, 4 and 5,
// so 2, 10 and 'B' give "2.10B". The numbers are unsigned decimals, a zero letter is left out, and
// a name that is no component, such as BIOS, gives "0.0" whatever the bytes hold.
INSTANTIATE_TEST_SUITE_P(
    Components, FirmwareText,
    ::testing::Values(VersionCase{"CONFIG", {{3, 2}, {4, 10}, {5, 'B'}}, "2.10B"},
                      VersionCase{"CONFIG", {}, "0.0"},
                      VersionCase{"CONFIG", {{5, 'A'}}, "0.0"},  // no letter on "0.0"
                      VersionCase{"CONFIG", {{4, 5}, {5, 'A'}}, "0.5A"},
                      VersionCase{"DIAGS", {{9, 1}, {10, 0}}, "1.0"},  // no letter byte
                      VersionCase{"DIAGS", {{3, 7}, {4, 7}}, "0.0"},   // CONFIG's bytes
                      VersionCase{"SYSTEMBIOSUP", {{15, 255}, {16, 1}, {17, 'C'}}, "255.1C"},
                      VersionCase{"DISKDR", {{21, 3}, {22, 4}, {23, 'D'}}, "3.4D"},
                      VersionCase{"OPTIONBIOSUP", {{33, 6}, {34, 2}, {35, 'E'}}, "6.2E"},
                      VersionCase{"BIOS", {{3, 1}, {4, 1}}, "0.0"}));

// A row has two numbers that can differ: the instance number in its file name, which is the lowest
// free one, and the index item, taken from misc's next index when the row is made. For a, b and c
// both run 0, 1, 2. Once b is deleted, d takes instance 1 but index 3.
TEST_F(SwverTest, RowsTakeTheLowestFreeNumberAndTheNextIndexOfMisc) {
  ASSERT_NO_FATAL_FAILURE(make_misc(0));
  std::vector<SwverEntry *> e;
  for (const char *n : {"a", "b", "c"}) e.push_back(swver_create(n));
  for (int i = 0; i < 3; ++i) {
    ASSERT_NE(e[i], nullptr);
    EXPECT_EQ(row(i).index.get(), i);
  }
  EXPECT_EQ(next_index(), 3);
  ASSERT_EQ(swver_delete(e[1]), 0);
  EXPECT_FALSE(read_host("swver.1"));
  EXPECT_EQ(next_index(), 3);  // deletion leaves the next index alone
  EXPECT_EQ(swver_lowest_free_index(swver_entries()), 1);

  SwverEntry *d = swver_create("d");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->object->index[0].get(), 1);
  EXPECT_EQ(row(1).index.get(), 3);  // the next index as it stood
  EXPECT_EQ(next_index(), 3);        // lowest free after the insertion
  SwverEntry *f = swver_create("f");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->object->index[0].get(), 3);
  EXPECT_EQ(next_index(), 4);
  // The list stays sorted by instance number.
  std::vector<int> order;
  // The cursor starts at the list head; each call moves it on one entry, and null ends the walk.
  rt::queue_node *cur = swver_entries();
  while (void *p = rt::queue_get(swver_entries(), &cur, rt::QUEUE_GET_NEXT))
    order.push_back(static_cast<SwverEntry *>(p)->object->index[0].get());
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

// With no host/misc there is no next index to take. Creation must still succeed, and the second
// row has index 0 although its instance number is 1.
TEST_F(SwverTest, WithoutMiscRowsAreMadeWithIndexZero) {
  SwverEntry *a = swver_create("a");
  SwverEntry *b = swver_create("b");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(row(1).index.get(), 0);
}

TEST_F(SwverTest, RowFileHasTheNineItems) {
  ASSERT_NE(swver_create("x"), nullptr);
  auto r = read_host("swver.0");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->index_count.get(), 1);
  EXPECT_EQ(r->value_size.get(), 636);
  ASSERT_EQ(r->item_count.get(), 9);
  struct Want {
    const char *name;
    int type, access, max;
  };
  const Want want[] = {
      {"vltHoSwVerIndex", rt::ITEM_SIGNED, rt::ACCESS_RD, 4},
      {"vltHoSwVerStatus", rt::ITEM_SIGNED, rt::ACCESS_RD, 4},
      {"vltHoSwVerType", rt::ITEM_SIGNED, rt::ACCESS_RDWR, 4},
      {"vltHoSwVerName", rt::ITEM_STRING, rt::ACCESS_RDWR, 128},
      {"vltHoSwVerDescription", rt::ITEM_STRING, rt::ACCESS_RD, 128},
      {"vltHoSwVerDate", rt::ITEM_RAW, rt::ACCESS_RD, 7},
      {"vltHoSwVerLocation", rt::ITEM_STRING, rt::ACCESS_RDWR, 256},
      {"vltHoSwVerVersion", rt::ITEM_STRING, rt::ACCESS_RD, 51},
      {"vltHoSwVerVersionBinary", rt::ITEM_STRING, rt::ACCESS_RD, 51},
  };
  // Items follow each other without padding, so each offset is the sum of the lengths before it:
  // 12 + 128 = 140, 140 + 128 = 268, 268 + 7 = 275. The last item ends at 582 + 51 = 633, and the
  // value size of 636 is the next multiple of four. A changed length moves everything behind it.
  const size_t offsets[] = {0, 4, 8, 12, 140, 268, 275, 531, 582};
  for (int i = 0; i < 9; ++i) {
    const rt::obj_item *it = &rt::obj_items(r.get())[i];
    EXPECT_EQ(rt::obj_item_name(it), want[i].name);
    EXPECT_EQ(it->type, want[i].type) << want[i].name;
    EXPECT_EQ(it->access, want[i].access) << want[i].name;
    EXPECT_EQ(it->status, rt::STATUS_ENABLED) << want[i].name;
    EXPECT_EQ(it->max_length.get(), want[i].max) << want[i].name;
    // The length is the item's maximum even for a name of one character, so it does not tell how
    // long a text is.
    EXPECT_EQ(it->length.get(), want[i].max) << want[i].name;
    EXPECT_EQ(rt::obj_item_value(it), rt::obj_values(r.get()) + offsets[i]) << want[i].name;
  }
}

TEST_F(SwverTest, UpdateCutsTheTextsToTheirItems) {
  SwverEntry *e = swver_create("pkg");
  ASSERT_NE(e, nullptr);
  // The arguments are version, description, name, type and status. A text item keeps one byte for
  // the terminating null, so 200 characters end as 127 in a 128-byte item and 60 end as 50 in a
  // 51-byte one. Here the version lands in both version items.
  ASSERT_EQ(swver_update(e, std::string(60, 'v').c_str(), std::string(200, 'd').c_str(),
                         std::string(200, 'n').c_str(), 2, 1),
            0);
  auto r = read_host("swver.0");
  EXPECT_EQ(item_text(r.get(), "vltHoSwVerName"), std::string(127, 'n'));
  EXPECT_EQ(item_text(r.get(), "vltHoSwVerDescription"), std::string(127, 'd'));
  EXPECT_EQ(item_text(r.get(), "vltHoSwVerVersion"), std::string(50, 'v'));
  EXPECT_EQ(item_text(r.get(), "vltHoSwVerVersionBinary"), std::string(50, 'v'));
  EXPECT_EQ(item_i32(r.get(), "vltHoSwVerType"), 2);
  EXPECT_EQ(item_i32(r.get(), "vltHoSwVerStatus"), 1);
  // A shorter text replaces a longer one whole.
  ASSERT_EQ(swver_update(e, "1", "d", "n", 2, 1), 0);
  EXPECT_EQ(item_text(read_host("swver.0").get(), "vltHoSwVerName"), "n");
}

TEST_F(SwverTest, UpdateOfAFirmwareNamedRowKeepsTheComponentsName) {
  SwverEntry *e = swver_create("DIAGS");
  ASSERT_NE(e, nullptr);
  // The row was made under a firmware component's name, so the name argument is ignored while
  // description and version are taken. A package row, as in the test above, does take the new
  // name.
  ASSERT_EQ(swver_update(e, "4.5", "given", "other", 4, 2), 0);
  auto r = read_host("swver.0");
  EXPECT_EQ(item_text(r.get(), "vltHoSwVerName"), "DIAGS");
  EXPECT_EQ(item_text(r.get(), "vltHoSwVerDescription"), "given");
  EXPECT_EQ(item_text(r.get(), "vltHoSwVerVersion"), "4.5");
}

// One call of swver_set: the item's position in the row, the bytes sent, the pass (OP_GET checks,
// OP_SET stores) and the expected 0 or -1.
struct SetCase {
  int item;
  std::string value;  // bytes of the value
  int operation;
  int result;
};

void PrintTo(const SetCase &c, std::ostream *os) {
  *os << "item " << c.item << " op " << c.operation << " length " << c.value.size();
}

std::string word(int32_t v) {
  rt::le_i32 w;
  w.set(v);
  // The length is given because small numbers contain null bytes, which would end a plain C string
  // early.
  return std::string(reinterpret_cast<const char *>(&w), 4);
}

class SwverSet : public SwverTest, public ::testing::WithParamInterface<SetCase> {};

TEST_P(SwverSet, ChecksAndStores) {
  const SetCase &c = GetParam();
  SwverEntry *e = swver_create("row");
  ASSERT_NE(e, nullptr);
  // Type 2 differs from the types the cases store, and the long name would show through if a
  // shorter one did not replace it whole.
  ASSERT_EQ(swver_update(e, "1.0", "desc", "old name that is long", 2, 1), 0);
  SwverValues before = row(0);
  rt::obj_item *item = &rt::obj_items(e->object)[c.item];
  int rc = swver_set(c.operation, e->object, item,
                     reinterpret_cast<const unsigned char *>(c.value.c_str()), int(c.value.size()));
  EXPECT_EQ(rc, c.result);
  // Written out even after a refusal or a mere check, so that a value wrongly changed in memory
  // would reach the file and fail the comparison below.
  ASSERT_EQ(rt::log_data(e->object), 0);
  SwverValues after = row(0);
  auto r = read_host("swver.0");
  if (c.result == 0 && c.operation == rt::OP_SET) {
    if (c.item == SWVER_TYPE) {
      EXPECT_EQ(after.type.get(), rt::obj_item_i32(&rt::obj_items(r.get())[SWVER_TYPE]));
      EXPECT_NE(after.type.get(), before.type.get());
    } else {
      EXPECT_EQ(std::string(rt::obj_item_text(&rt::obj_items(r.get())[c.item])), c.value);
    }
  } else {
    // Compares the whole value area, so no other item may have changed either.
    EXPECT_EQ(memcmp(&before, &after, sizeof before), 0);
  }
}

// Types run from 1 to 4: the cases at both ends pass, while 0, 5 and -1 are refused, as is a value
// of one byte instead of four. Name and location must leave room for the null, so 127 and 255
// characters fit but 128 and 256 do not. Description, version and status are read-only and refused
// even when the value would fit.
INSTANTIATE_TEST_SUITE_P(
    Items, SwverSet,
    ::testing::Values(
        SetCase{SWVER_TYPE, word(1), rt::OP_SET, 0}, SetCase{SWVER_TYPE, word(4), rt::OP_SET, 0},
        SetCase{SWVER_TYPE, word(4), rt::OP_GET, 0}, SetCase{SWVER_TYPE, word(0), rt::OP_GET, -1},
        SetCase{SWVER_TYPE, word(5), rt::OP_SET, -1}, SetCase{SWVER_TYPE, word(-1), rt::OP_SET, -1},
        SetCase{SWVER_TYPE, "\x03", rt::OP_SET, -1}, SetCase{SWVER_NAME, "new", rt::OP_SET, 0},
        SetCase{SWVER_NAME, std::string(127, 'n'), rt::OP_SET, 0},
        SetCase{SWVER_NAME, std::string(128, 'n'), rt::OP_GET, -1},
        SetCase{SWVER_NAME, "checked only", rt::OP_GET, 0},
        SetCase{SWVER_LOCATION, std::string(255, 'l'), rt::OP_SET, 0},
        SetCase{SWVER_LOCATION, std::string(256, 'l'), rt::OP_SET, -1},
        SetCase{SWVER_DESCRIPTION, "d", rt::OP_SET, -1},
        SetCase{SWVER_VERSION, "9", rt::OP_SET, -1},
        SetCase{SWVER_STATUS, word(2), rt::OP_SET, -1}));

// Both passes of a SET mail reach the handler through the agent's object list.
TEST_F(SwverTest, SetMailChangesTheRowsLocation) {
  ASSERT_NE(swver_create("row"), nullptr);
  rt::agent().objects = host_objects();
  const std::string loc = "rack 4";
  std::vector<unsigned char> mail(rt::set_mail_size(uint16_t(loc.size())));
  // The check pass comes first and must accept the same value the second pass then stores.
  for (int op : {rt::OP_GET, rt::OP_SET}) {
    ASSERT_TRUE(rt::set_mail_fill(mail.data(), 0, "host/swver.0", op, SWVER_LOCATION,
                                  reinterpret_cast<const unsigned char *>(loc.data()),
                                  uint16_t(loc.size())));
    EXPECT_EQ(rt::apply_set(mail.data(), mail.size()), 0);
  }
  EXPECT_EQ(item_text(read_host("swver.0").get(), "vltHoSwVerLocation"), loc);
  // The agent outlives this test, while the fixture deletes the host objects at its end, so the
  // list must not stay attached.
  rt::agent().objects = nullptr;
}

}  // namespace
}  // namespace hostagent
