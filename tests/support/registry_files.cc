/*
 * Writes registry objects for tests from plain item descriptions. write_object first sizes each
 * value, since create_obj needs the total before it can lay out the record, then fills items and
 * values in step and hands the record to log_data to be stored.
 */
#include "tests/support/registry_files.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "runtime/paths.h"

namespace sbxtest {

ItemSpec num_item(const std::string &name, int type, uint32_t number, int access, int status) {
  ItemSpec i;
  i.name = name;
  i.type = type;
  i.number = number;
  i.access = access;
  i.status = status;
  return i;
}

ItemSpec text_item(const std::string &name, int type, const std::string &bytes, int max_length,
                   int access, int status) {
  ItemSpec i;
  i.name = name;
  i.type = type;
  i.bytes = bytes;
  i.max_length = max_length;
  i.access = access;
  i.status = status;
  return i;
}

void write_object(const std::string &reg_name, const std::vector<ItemSpec> &items, pid_t owner) {
  std::vector<int> sizes;
  int value_size = 0;
  for (const auto &i : items) {
    bool text = i.type == rt::ITEM_STRING || i.type == rt::ITEM_OID;
    bool raw = i.type == rt::ITEM_RAW || i.type == 5;
    // A given max_length wins. Otherwise text gets a byte more than its content, raw data its
    // exact size and the rest 4: "box" takes 4 bytes, or 16 with max_length 16.
    int size = i.max_length > 0 ? i.max_length
               : text           ? static_cast<int>(i.bytes.size()) + 1
               : raw            ? static_cast<int>(i.bytes.size())
                                : 4;
    sizes.push_back(size);
    value_size += size;
  }
  rt::set_obj_mbox(static_cast<int>(owner));
  std::string path = rt::suite_path(rt::REGISTRY_ROOT) + "/" + reg_name;
  rt::obj_header *rec =
      rt::create_obj(nullptr, 1, path.c_str(), 1, value_size, static_cast<int>(items.size()));
  if (rec == nullptr) throw std::runtime_error("create_obj failed for " + reg_name);
  unsigned char *value = rt::obj_values(rec);
  for (std::size_t n = 0; n < items.size(); ++n) {
    const ItemSpec &i = items[n];
    rt::obj_item *item = rt::obj_items(rec) + n;
    // value points at this item's slot and moves on by the same size at the end of the pass, so
    // items and values must keep one order.
    rt::define_item(static_cast<int>(n), item, i.name.c_str(), sizes[n], i.type, i.access, i.status,
                    value, nullptr);
    if (i.type == rt::ITEM_UNSIGNED || i.type == rt::ITEM_SIGNED || i.type == 6) {
      std::memcpy(value, &i.number, 4);
    } else {
      // Bytes beyond the slot are cut off, so an item cannot run into the next one's value.
      std::memcpy(value, i.bytes.data(), std::min<std::size_t>(i.bytes.size(), sizes[n]));
      // Raw data may contain zero bytes, so its length is recorded rather than found from a
      // terminator.
      if (i.type == rt::ITEM_RAW || i.type == 5)
        item->length.set(static_cast<uint16_t>(i.bytes.size()));
    }
    value += sizes[n];
  }
  int r = rt::log_data(rec);
  // Freed before the result is checked, so the throw below does not leak the record.
  std::free(rec);
  if (r != 0) throw std::runtime_error("log_data failed for " + reg_name);
}

}  // namespace sbxtest
