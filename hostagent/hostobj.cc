/*
 * Owns the head of the agent's object list and builds host objects from item tables.
 * host_create_obj checks the layout, creates the object in the list and binds each item to its
 * place in the value area; host_module_obj creates on the first call and looks up by name
 * afterwards.
 */
#include "hostagent/hostobj.h"

#include "runtime/log.h"
#include "runtime/paths.h"

namespace hostagent {

namespace {

rt::queue_node *g_objects = nullptr;

}  // namespace

rt::queue_node **host_objects() { return &g_objects; }

std::string host_group_dir() { return rt::suite_path(rt::REGISTRY_ROOT) + "/" + HOST_GROUP; }

rt::obj_header *host_create_obj(const char *name, bool parse, int value_size, const HostItem *items,
                                int item_count) {
  // Checked before anything is created, so a refusal leaves nothing to undo. An item may end
  // exactly at value_size: offset 276 plus 4 bytes fits 280.
  for (int i = 0; i < item_count; ++i) {
    if (items[i].offset + size_t(items[i].max_length) > size_t(value_size)) return nullptr;
  }
  std::string path = host_group_dir() + "/" + name;
  rt::obj_header *obj = rt::create_obj(&g_objects, rt::next_obj_id(), path.c_str(), parse ? 1 : 0,
                                       value_size, item_count);
  if (obj == nullptr) return nullptr;
  rt::obj_item *desc = rt::obj_items(obj);
  unsigned char *values = rt::obj_values(obj);
  // The table position becomes the item's number, so reordering a table renumbers its items.
  for (int i = 0; i < item_count; ++i) {
    const HostItem &it = items[i];
    (void)rt::define_item(i, &desc[i], it.name, it.max_length, it.type, it.access,
                          rt::STATUS_ENABLED, values + it.offset, it.handler);
  }
  return obj;
}

rt::obj_header *host_find_obj(const char *reg_name) { return rt::find_obj(g_objects, 0, reg_name); }

rt::obj_header *host_module_obj(bool *created, rt::obj_header *(*create)(), const char *reg_name,
                                const char *who) {
  // The flag is set only on success, so a failed creation is tried again on the next call.
  if (!*created) {
    rt::obj_header *obj = create();
    if (obj == nullptr) {
      rt::agentlog_printf("%s: do_init returns NULL, return NOT_OK\n", who);
      return nullptr;
    }
    *created = true;
    return obj;
  }
  rt::obj_header *obj = host_find_obj(reg_name);
  if (obj == nullptr) rt::agentlog_printf("%s: find_obj returns NULL, return NOT_OK\n", who);
  return obj;
}

}  // namespace hostagent
