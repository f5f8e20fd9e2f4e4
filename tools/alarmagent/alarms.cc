#include "tools/alarmagent/alarms.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/framework.h"
#include "runtime/log.h"
#include "runtime/obj.h"
#include "runtime/paths.h"
#include "runtime/regtree.h"

namespace alarmagent {

namespace {

rt::queue_node *objects = nullptr;

constexpr int TEXT_MAX = 16;
constexpr int OID_MAX = 64;

// Items of threshold/misc and of each threshold/entry.N.
enum MiscItem { REV_MAJOR, REV_MINOR, CONDITION, POLL_FREQ, NEXT_INDEX, MISC_ITEMS };
enum EntryItem { A_INDEX, A_INTERVAL, A_VARIABLE, A_VALUE, A_OWNER, A_STATUS, ENTRY_ITEMS };

std::string group_dir() { return rt::suite_path(rt::REGISTRY_ROOT) + "/threshold"; }

rt::obj_header *create(const char *name, int value_size, int items) {
  std::string path = group_dir() + "/" + name;
  return rt::create_obj(&objects, rt::next_obj_id(), path.c_str(), 1, value_size, items);
}

void number(rt::obj_header *o, int id, const char *name, int access, int32_t value,
            unsigned char *&at) {
  rt::obj_item *item = rt::obj_items(o) + id;
  rt::define_item(id, item, name, 4, rt::ITEM_SIGNED, access, rt::STATUS_ENABLED, at, nullptr);
  rt::obj_item_set_i32(item, value);
  at += 4;
}

void text(rt::obj_header *o, int id, const char *name, int type, int max, int status,
          const char *value, unsigned char *&at) {
  rt::obj_item *item = rt::obj_items(o) + id;
  rt::define_item(id, item, name, max, type, rt::ACCESS_RDWR, status, at, nullptr);
  std::memcpy(at, value, strnlen(value, static_cast<std::size_t>(max) - 1));
  at += max;
}

int create_misc() {
  rt::obj_header *o = create("misc", 5 * 4, MISC_ITEMS);
  if (o == nullptr) return -1;
  unsigned char *at = rt::obj_values(o);
  number(o, REV_MAJOR, "vltMeMibRevMajor", rt::ACCESS_RD, 1, at);
  number(o, REV_MINOR, "vltMeMibRevMinor", rt::ACCESS_RD, 3, at);
  number(o, CONDITION, "vltMeMibCondition", rt::ACCESS_RD, 2, at);
  number(o, POLL_FREQ, "vltMeOsCommonPollFreq", rt::ACCESS_RDWR, 30, at);
  number(o, NEXT_INDEX, "vltMeAlarmNextIndex", rt::ACCESS_RD, 4, at);
  return rt::log_data(o);
}

int create_entry(int row) {
  std::string name = "entry." + std::to_string(row);
  rt::obj_header *o = create(name.c_str(), 3 * 4 + OID_MAX + 2 * TEXT_MAX, ENTRY_ITEMS);
  if (o == nullptr) return -1;
  unsigned char *at = rt::obj_values(o);
  number(o, A_INDEX, "vltMeAlarmIndex", rt::ACCESS_RD, row, at);
  number(o, A_INTERVAL, "vltMeAlarmInterval", rt::ACCESS_RDWR, 60, at);
  text(o, A_VARIABLE, "vltMeAlarmVariable", rt::ITEM_OID, OID_MAX, rt::STATUS_ENABLED,
       "1.3.6.1.4.1.94761.11.2.4.1.1.5.1", at);
  number(o, A_VALUE, "vltMeAlarmValue", rt::ACCESS_RD, 10 * row, at);
  text(o, A_OWNER, "vltMeAlarmOwner", rt::ITEM_STRING, TEXT_MAX, rt::STATUS_ENABLED, "admin", at);
  text(o, A_STATUS, "vltMeAlarmExtendedDescription", rt::ITEM_STRING, TEXT_MAX, rt::STATUS_DISABLED,
       "", at);
  return rt::log_data(o);
}

}  // namespace

rt::queue_node **alarms_objects() { return &objects; }

int alarms_init(int argc, char **argv) {
  optind = 1;
  int c;
  while ((c = getopt(argc, argv, "p:")) != -1) {
    char *end = nullptr;
    unsigned long seconds = c == 'p' ? std::strtoul(optarg, &end, 10) : 0;
    if (c != 'p' || end == optarg || *end != '\0' || seconds > 3600) {
      rt::agentlog_printf("usage: %s [-p seconds]\n", rt::agent_program_name());
      return -1;
    }
    rt::set_poll_freq(static_cast<uint32_t>(seconds));
  }
  return create_misc() == 0 && create_entry(1) == 0 && create_entry(3) == 0 ? 0 : -1;
}

int alarms_poll() {
  rt::arm_poll_alarm();
  return 0;
}

int alarms_cleanup() {
  alarm(0);
  (void)rt::delete_obj(&objects, nullptr, 0);
  (void)rt::remove_dir(group_dir().c_str());
  return 0;
}

}  // namespace alarmagent
