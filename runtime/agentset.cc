// SETs of the agent's items, in the peer manager's two passes: check (operation 1), then apply
// (operation 2).
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/agentmsg.h"
#include "runtime/framework.h"
#include "runtime/log.h"
#include "runtime/obj.h"
#include "runtime/paths.h"

namespace rt {

// Copies the value into an item that has no handler. A STRING gets its NUL behind the new text
// when there is room, so the new text replaces the old one whole; the length field stays.
static void store_value(obj_item *item, const unsigned char *value, uint16_t length) {
  uint16_t max = item->max_length.get();
  uint16_t n = length < max ? length : max;
  unsigned char *dst = obj_item_value(item);
  std::memcpy(dst, value, n);
  if (item->type == ITEM_STRING && n < max) dst[n] = '\0';
}

int apply_set(const unsigned char *mail, size_t length) {
  agent_state &s = agent();
  SetRequest r;
  if (set_mail_decode(mail, length, r) != MailDecode::ok) {
    agentlog_printf("%s: apply_set: malformed SET mail of %zu bytes\n", agent_program_name(),
                    length);
    return -1;
  }
  if (s.sets_disabled != 0) return -1;
  obj_header *obj = s.objects != nullptr ? find_obj(*s.objects, 0, r.regname) : nullptr;
  if (obj == nullptr) return -1;
  if (r.item_index >= static_cast<uint32_t>(obj->item_count.get())) {
    agentlog_printf("%s: apply_set: %s has no item %u\n", agent_program_name(), r.regname,
                    r.item_index);
    return -1;
  }
  if (r.operation < OP_RESET || r.operation > OP_SET) {
    agentlog_printf("%s: apply_set: %s: unknown operation %d\n", agent_program_name(), r.regname,
                    r.operation);
    return -1;
  }
  obj_item *item = obj_items(obj) + r.item_index;
  if (item->status == STATUS_DISABLED || item->access == ACCESS_RD) return -1;
  // Every STRING item keeps its terminating NUL.
  if (item->type == ITEM_STRING && r.value_length + 1 > item->max_length.get()) {
    agentlog_printf("%s: apply_set: %s item %u: value of %u bytes is too long\n",
                    agent_program_name(), r.regname, r.item_index, r.value_length);
    return -1;
  }
  // The handler sees the value terminated by us, whatever followed it in the mail.
  unsigned char value[AGENT_MAIL_MAX + 1];
  std::memcpy(value, r.value, r.value_length);
  value[r.value_length] = '\0';

  bool write = true;
  if (obj_set_handler handler = obj_item_handler(item)) {
    int rc = handler(r.operation, obj, item, value, r.value_length);
    if (rc == -1) return -1;
    write = rc == 0;
  } else if (r.operation == OP_SET) {
    store_value(item, value, r.value_length);
  }
  // A change that cannot reach the object file is not accepted; the check pass changes nothing.
  if (write && log_data(obj) != 0 && r.operation == OP_SET) return -1;
  return 0;
}

// A registry name from a mail must stay below the registry root.
static bool safe_regname(const char *name) {
  if (name[0] == '\0' || name[0] == '/') return false;
  for (const char *p = name; *p != '\0';) {
    const char *end = std::strchr(p, '/');
    size_t len = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
    if (len == 2 && p[0] == '.' && p[1] == '.') return false;
    if (end == nullptr) break;
    p = end + 1;
  }
  return true;
}

int do_set(const unsigned char *mail, size_t length) {
  SetRequest r;
  if (set_mail_decode(mail, length, r) != MailDecode::ok || !safe_regname(r.regname)) return -1;
  std::string path = suite_path(REGISTRY_ROOT) + "/" + r.regname;
  std::printf("%s: do_set: %s - %s item_num=%d\n", agent_program_name(), r.regname, path.c_str(),
              static_cast<int>(r.item_index));
  std::fflush(stdout);
  obj_header *obj = read_obj_file(path.c_str());
  if (obj == nullptr) return -1;
  if (r.item_index >= static_cast<uint32_t>(obj->item_count.get())) {
    std::free(obj);
    return -1;
  }
  (void)log_data(obj);
  std::free(obj);
  return 0;
}

}  // namespace rt
