/*
 * Sets up the threshold group at start, serves changes to its poll frequency and takes the group
 * down at exit. alarms_init empties the group's directory, loads the stored rows, then creates the
 * misc object and the blank row. From then on a listener copies a changed next index into misc,
 * which g_misc points to until alarms_cleanup.
 */
#include "tools/alarmagent/alarms.h"

#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/framework.h"
#include "runtime/lib.h"
#include "runtime/log.h"
#include "runtime/obj.h"
#include "runtime/regtree.h"
#include "tools/alarmagent/rows.h"
#include "tools/alarmagent/store.h"

namespace alarmagent {

namespace {

constexpr int THRESHOLD_GROUP = 10;
constexpr int32_t CONDITION_OK = 2;
constexpr uint32_t POLL_MAX = 3600;

// The order is that of the items table in create_misc, and an item's position also gives its
// 4-byte value slot, so both must change together.
enum MiscItem { REV_MAJOR, REV_MINOR, CONDITION, POLL_FREQ, NEXT_INDEX, MISC_ITEMS };

rt::obj_header *g_misc = nullptr;

// A pass other than OP_SET stops after the length and range checks and returns 1 without storing
// anything. 0 and 3601 are refused, 1 and 3600 accepted.
int poll_freq_set(int op, rt::obj_header *misc, rt::obj_item *item, const unsigned char *value,
                  int length) {
  if (length != 4) return -1;
  rt::le_i32 v;
  std::memcpy(v.b, value, sizeof v.b);
  const int32_t seconds = v.get();
  if (seconds < 1 || static_cast<uint32_t>(seconds) > POLL_MAX) return -1;
  if (op != rt::OP_SET) return 1;
  rt::obj_item_set_i32(item, seconds);
  (void)rt::set_poll_freq(static_cast<uint32_t>(seconds));
  rt::arm_poll_alarm();
  return rt::log_data(misc) == 0 ? 1 : -1;
}

void next_index_changed(int32_t next) {
  if (g_misc == nullptr) return;
  rt::obj_item_set_i32(rt::obj_items(g_misc) + NEXT_INDEX, next);
  (void)rt::log_data(g_misc);
}

bool create_misc() {
  std::string path = group_dir() + "/misc";
  g_misc = rt::create_obj(alarm_objects(), rt::next_obj_id(), path.c_str(), 1, MISC_ITEMS * 4,
                          MISC_ITEMS);
  if (g_misc == nullptr) return false;
  struct {
    const char *name;
    int access;
    int32_t value;
    rt::obj_set_handler handler;
  } const items[MISC_ITEMS] = {
      {"vltMeMibRevMajor", rt::ACCESS_RD, rt::get_mib_rev_major(THRESHOLD_GROUP), nullptr},
      {"vltMeMibRevMinor", rt::ACCESS_RD, rt::get_mib_rev_minor(THRESHOLD_GROUP), nullptr},
      {"vltMeMibCondition", rt::ACCESS_RD, CONDITION_OK, nullptr},
      {"vltMeOsCommonPollFreq", rt::ACCESS_RDWR, static_cast<int32_t>(rt::agent().poll_interval),
       poll_freq_set},
      {"vltMeAlarmNextIndex", rt::ACCESS_RD, next_index(), nullptr},
  };
  unsigned char *at = rt::obj_values(g_misc);
  for (int i = 0; i < MISC_ITEMS; ++i) {
    rt::obj_item *item = rt::obj_items(g_misc) + i;
    (void)rt::define_item(i, item, items[i].name, 4, rt::ITEM_SIGNED, items[i].access,
                          rt::STATUS_ENABLED, at + 4 * i, items[i].handler);
    rt::obj_item_set_i32(item, items[i].value);
  }
  return rt::log_data(g_misc) == 0;
}

}  // namespace

rt::queue_node **alarms_objects() { return alarm_objects(); }

int alarms_init(int argc, char **argv) {
  // getopt keeps its position in a global, so scanning is set to start at the first argument.
  optind = 1;
  int c;
  while ((c = getopt(argc, argv, "p:")) != -1) {
    char *end = nullptr;
    unsigned long seconds = c == 'p' ? std::strtoul(optarg, &end, 10) : 0;
    // "5x" fails because end stops at the x, an empty value because end never moves, and "-1"
    // because strtoul wraps it to a huge number. 0 passes.
    if (c != 'p' || end == optarg || *end != '\0' || seconds > POLL_MAX) {
      rt::agentlog_printf("usage: %s [-p seconds]\n", rt::agent_program_name());
      return -1;
    }
    rt::set_poll_freq(static_cast<uint32_t>(seconds));
  }
  // Files left by an agent that was killed would name a dead owner: the group starts empty
  // and is filled from the state file.
  (void)rt::rm_rf_path(group_dir().c_str());
  load_state();
  if (!create_misc() || !add_blank()) return -1;
  set_next_index_listener(next_index_changed);
  // add_blank ran before the listener was set, so the present index is copied into misc once by
  // hand.
  next_index_changed(next_index());
  return 0;
}

int alarms_poll() {
  rt::arm_poll_alarm();
  return 0;
}

int alarms_cleanup() {
  // The timer and the listener are stopped first, so neither can reach misc while the objects are
  // being deleted.
  alarm(0);
  set_next_index_listener(nullptr);
  g_misc = nullptr;
  (void)rt::delete_obj(alarm_objects(), nullptr, 0);
  (void)rt::remove_dir(group_dir().c_str());
  return 0;
}

}  // namespace alarmagent
