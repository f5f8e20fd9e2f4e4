// A record shaped like the host agent's miscellaneous group: 13 items, a 573-byte value area
// whose last bytes are private to the owner. Shared by the object tests.
#pragma once

#include <cstring>
#include <string>

#include "runtime/obj.h"
#include "runtime/paths.h"

namespace sbxtest {

// One row of the table from which make_misc defines an item; size is the number of bytes the item
// takes in the value area.
struct MiscItem {
  const char *name;
  int size, type, access, status;
};

// The row order is the item index and also the layout of the value area. make_misc fills items 0,
// 1, 2, 3, 6, 7 and 10 by number, so inserting or moving a row means changing those numbers.
inline constexpr MiscItem MISC_ITEMS[] = {
    {"vltHoMibRevMajor", 4, rt::ITEM_UNSIGNED, rt::ACCESS_RD, rt::STATUS_ENABLED},
    {"vltHoMibRevMinor", 4, rt::ITEM_UNSIGNED, rt::ACCESS_RD, rt::STATUS_ENABLED},
    {"vltHoMibCondition", 4, rt::ITEM_SIGNED, rt::ACCESS_RD, rt::STATUS_ENABLED},
    {"vltHoSystemRole", 64, rt::ITEM_STRING, rt::ACCESS_RDWR, rt::STATUS_ENABLED},
    {"vltHoSystemRoleDetail", 256, rt::ITEM_STRING, rt::ACCESS_RDWR, rt::STATUS_ENABLED},
    {"vltHoGenericData", 80, rt::ITEM_STRING, rt::ACCESS_WR, rt::STATUS_ENABLED},
    {"vltHoPollFreq", 4, rt::ITEM_UNSIGNED, rt::ACCESS_RDWR, rt::STATUS_ENABLED},
    {"vltHoGUID", 16, rt::ITEM_RAW, rt::ACCESS_RDWR, rt::STATUS_ENABLED},
    {"vltHoTrapFlags", 4, rt::ITEM_UNSIGNED, rt::ACCESS_RD, rt::STATUS_ENABLED},
    {"vltHoMibStatusArray", 36, rt::ITEM_RAW, rt::ACCESS_RD, rt::STATUS_ENABLED},
    {"vltHoSysObjectId", 64, rt::ITEM_OID, rt::ACCESS_RD, rt::STATUS_ENABLED},
    {"vltHoSignedSpare", 4, rt::ITEM_SIGNED, rt::ACCESS_RD, rt::STATUS_DISABLED},
    {"vltHoUnsignedSpare", 4, rt::ITEM_UNSIGNED, rt::ACCESS_RD, rt::STATUS_DISABLED},
};
// Must equal the number of rows above: it sets the item count of the record and bounds the loop
// that reads the table.
inline constexpr int MISC_ITEM_COUNT = 13;
inline constexpr int MISC_VALUE_SIZE = 573;  // 544 bytes of items, 29 private

// Accepts a request by returning 0 without looking at it; make_misc installs it for items that are
// not read-only.
inline int misc_handler(int, rt::obj_header *, rt::obj_item *, const unsigned char *, int) {
  return 0;
}

// Creates, defines and fills the record at <registry>/host/misc (listed when list is given).
inline rt::obj_header *make_misc(rt::queue_node **list = nullptr, int id = 7) {
  std::string path = rt::suite_path(rt::REGISTRY_ROOT) + "/host/misc";
  rt::obj_header *rec = rt::create_obj(list, id, path.c_str(), 1, MISC_VALUE_SIZE, MISC_ITEM_COUNT);
  if (rec == nullptr) return nullptr;
  unsigned char *value = rt::obj_values(rec);
  rt::obj_item *items = rt::obj_items(rec);
  for (int i = 0; i < MISC_ITEM_COUNT; ++i) {
    const MiscItem &m = MISC_ITEMS[i];
    // Read-only items get a null handler; the read-write and write-only ones share misc_handler.
    rt::define_item(i, &items[i], m.name, m.size, m.type, m.access, m.status, value,
                    m.access == rt::ACCESS_RD ? nullptr : misc_handler);
    // Items are packed in table order: the first three take 12 bytes, so item 3 starts at offset
    // 12 and item 4 at 12 + 64 = 76. After the last item the pointer stands at 544, which the
    // private fill below relies on.
    value += m.size;
  }
  rt::obj_item_set_u32(&items[0], 1);
  rt::obj_item_set_u32(&items[1], 18);
  rt::obj_item_set_i32(&items[2], -5);
  std::strcpy(reinterpret_cast<char *>(rt::obj_item_value(&items[3])), "Web server");
  std::strcpy(reinterpret_cast<char *>(rt::obj_item_value(&items[10])), "1.3.6.1.4.1.94761");
  rt::obj_item_set_u32(&items[6], 30);
  unsigned char guid[3] = {0xDE, 0x0A, 0x01};
  std::memcpy(rt::obj_item_value(&items[7]), guid, sizeof guid);
  // Only 3 of the item's 16 bytes are in use, so the length is set apart from the size to let
  // readers know where the data ends.
  items[7].length.set(3);
  // Fills from offset 544 to the end of the area, 573 - 544 = 29 bytes. A change to an item size
  // must be matched in MISC_VALUE_SIZE, or this write no longer ends where the area does.
  std::memset(value, 0xA5, 29);  // the owner's private bytes
  return rec;
}

}  // namespace sbxtest
