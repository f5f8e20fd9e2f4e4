// The next-index item of host/misc, looked up by name in the listed object.
#include "hostagent/hostobj.h"
#include "hostagent/misc.h"
#include "runtime/obj.h"

namespace hostagent {

namespace {

constexpr const char *MISC_OBJ = "host/misc";
constexpr const char *NEXT_INDEX_ITEM = "vltHoSwVerNextIndex";

// Hands back two pointers: the object through *obj, for the caller's log_data, and the item as the
// result. *obj can be set while the result is null, when the object lacks the item, so callers
// test the item.
rt::obj_item *next_index_item(rt::obj_header **obj) {
  *obj = host_find_obj(MISC_OBJ);
  if (*obj == nullptr) return nullptr;
  int i = rt::find_item_index(NEXT_INDEX_ITEM, *obj);
  return i < 0 ? nullptr : &rt::obj_items(*obj)[i];
}

}  // namespace

int misc_set_swver_next_index(int32_t number) {
  rt::obj_header *obj = nullptr;
  rt::obj_item *item = next_index_item(&obj);
  if (item == nullptr) return -1;
  // Changes this one item in place, so the object's other values stay as they are.
  rt::obj_item_set_i32(item, number);
  return rt::log_data(obj);
}

int misc_swver_next_index(int32_t *number) {
  rt::obj_header *obj = nullptr;
  const rt::obj_item *item = next_index_item(&obj);
  if (item == nullptr) return -1;
  *number = rt::obj_item_i32(item);
  return 0;
}

}  // namespace hostagent
