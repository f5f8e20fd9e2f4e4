// The host agent's registry objects: the host group directory, the agent's one object list
// (also the list in which incoming SETs find their object) and the creation of a host object
// from a table of its items.
//
// The list and the objects in it belong to the agent's one thread.
#pragma once

#include <cstddef>
#include <string>

#include "runtime/obj.h"
#include "runtime/queue.h"

namespace hostagent {

inline constexpr const char *HOST_GROUP = "host";

// Bytes of a SIGNED or UNSIGNED item.
inline constexpr int INT_ITEM = sizeof(rt::le_i32);

// One item of a host object: its MIB name, type, bytes and place in the value area.
struct HostItem {
  const char *name;
  int type;        // rt::ITEM_*
  int max_length;  // bytes
  size_t offset;   // in the value area
  int access = rt::ACCESS_RD;
  rt::obj_set_handler handler = nullptr;
};

// The agent's object list word.
rt::queue_node **host_objects();

// The host group directory below the registry root.
std::string host_group_dir();

// Creates host/<name> in the object list with a value area of value_size bytes and the items of
// the table, all ENABLED. With `parse` the instance suffix of the name becomes the index. The
// object's values are zero; the caller fills them and writes the file. Null on failure.
rt::obj_header *host_create_obj(const char *name, bool parse, int value_size, const HostItem *items,
                                int item_count);

// The host object with this registry name ("host/memory"), or null.
rt::obj_header *host_find_obj(const char *reg_name);

// A module's object: made by `create` on the module's first call (`*created` then set), found
// by its registry name on later calls. Null when either fails, logged as
// "<who>: do_init returns NULL, return NOT_OK" or "<who>: find_obj returns NULL, return NOT_OK".
rt::obj_header *host_module_obj(bool *created, rt::obj_header *(*create)(), const char *reg_name,
                                const char *who);

}  // namespace hostagent
