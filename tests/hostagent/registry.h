// Helpers of the host agent tests: registry files of the host group read back as a peer would.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include "runtime/obj.h"
#include "runtime/paths.h"

namespace hostagent::testing {

struct FreeRecord {
  void operator()(rt::obj_header *r) const { free(r); }
};
using Record = std::unique_ptr<rt::obj_header, FreeRecord>;

// The file of host/<name> below the current registry root.
inline std::string host_file(const std::string &name) {
  return rt::suite_path(rt::REGISTRY_ROOT) + "/host/" + name;
}

// The record in the file of host/<name>, or null.
inline Record read_host(const std::string &name) {
  return Record(rt::read_obj_file(host_file(name).c_str()));
}

// A SIGNED item by name; INT32_MIN when the record has no such item.
inline int32_t item_i32(const rt::obj_header *r, const char *item) {
  int i = rt::find_item_index(item, r);
  return i < 0 ? INT32_MIN : rt::obj_item_i32(&rt::obj_items(r)[i]);
}

// A STRING item by name; "<none>" when the record has no such item.
inline std::string item_text(const rt::obj_header *r, const char *item) {
  int i = rt::find_item_index(item, r);
  return i < 0 ? "<none>" : std::string(rt::obj_item_text(&rt::obj_items(r)[i]));
}

}  // namespace hostagent::testing
