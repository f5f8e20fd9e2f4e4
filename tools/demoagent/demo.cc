/*
 * Publishes two small objects, raises traps and can fail on demand, all through the agent
 * framework. demo_init reads the options and builds the objects, demo_poll counts up and writes
 * both out, and demo_cleanup takes them down. The poll uses scalar and row directly, so it may run
 * only after a successful demo_init. Writes to demoLevel pass through level_handler, which can
 * raise a trap of its own.
 */
#include "tools/demoagent/demo.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/log.h"
#include "runtime/obj.h"
#include "runtime/paths.h"
#include "runtime/regtree.h"

namespace demoagent {

namespace {

rt::queue_node *objects = nullptr;
rt::obj_header *scalar = nullptr;  // demo/scalar
rt::obj_header *row = nullptr;     // demo/row.1
unsigned polls = 0;
unsigned poll_traps = 0;  // -t
unsigned fail_at = 0;     // -f

// Items of demo/scalar.
enum ScalarItem { DEMO_TEXT, DEMO_LEVEL, DEMO_POLLS, DEMO_SPARE, SCALAR_ITEMS };
// Items of demo/row.1.
enum RowItem { ROW_NAME, ROW_VALUE, ROW_ITEMS };

constexpr int TEXT_MAX = 16;
constexpr int SPARE_MAX = 8;
constexpr int LEVEL_LIMIT = 100;
constexpr int LEVEL_TRAP_ABOVE = 90;

std::string demo_dir() { return rt::suite_path(rt::REGISTRY_ROOT) + "/demo"; }

// demoLevel takes 0 to 100 on both passes alike and changes only on the apply pass.
int level_handler(int operation, rt::obj_header *obj, rt::obj_item *item,
                  const unsigned char *value, int length) {
  // Checked before the copy, which reads 4 bytes whatever the given length.
  if (length != 4) return -1;
  rt::le_i32 v;
  std::memcpy(&v, value, sizeof v);
  int32_t level = v.get();
  if (level < 0 || level > LEVEL_LIMIT) return -1;
  if (operation != rt::OP_SET) return 1;  // checked; nothing to write
  rt::obj_item_set_i32(item, level);
  // Level 90 raises no trap, 91 does. The value is stored first, so the item is up to date when
  // the trap is sent.
  if (level > LEVEL_TRAP_ABOVE) {
    char text[64];
    std::snprintf(text, sizeof text, "demo level %d", level);
    const int32_t ids[] = {DEMO_LEVEL};
    (void)rt::send_trap(obj, ids, 1, text, TRAP_LEVEL);
  }
  return 0;
}

rt::obj_header *create(const char *name, int value_size, int items) {
  std::string path = demo_dir() + "/" + name;
  return rt::create_obj(&objects, rt::next_obj_id(), path.c_str(), 1, value_size, items);
}

int create_objects() {
  // The value area has 32 bytes: text at 0, level at 16, polls at 20, spare at 24. The addresses
  // given to define_item must follow this layout.
  scalar = create("scalar", TEXT_MAX + 4 + 4 + SPARE_MAX, SCALAR_ITEMS);
  row = create("row.1", TEXT_MAX + 4, ROW_ITEMS);
  // Tested before the items are laid out, as both pointers are used from here on.
  if (scalar == nullptr || row == nullptr) return -1;

  rt::obj_item *it = rt::obj_items(scalar);
  unsigned char *v = rt::obj_values(scalar);
  rt::define_item(DEMO_TEXT, &it[DEMO_TEXT], "demoText", TEXT_MAX, rt::ITEM_STRING, rt::ACCESS_RDWR,
                  rt::STATUS_ENABLED, v, nullptr);
  rt::define_item(DEMO_LEVEL, &it[DEMO_LEVEL], "demoLevel", 4, rt::ITEM_SIGNED, rt::ACCESS_RDWR,
                  rt::STATUS_ENABLED, v + TEXT_MAX, level_handler);
  rt::define_item(DEMO_POLLS, &it[DEMO_POLLS], "demoPolls", 4, rt::ITEM_UNSIGNED, rt::ACCESS_RD,
                  rt::STATUS_ENABLED, v + TEXT_MAX + 4, nullptr);
  rt::define_item(DEMO_SPARE, &it[DEMO_SPARE], "demoSpare", SPARE_MAX, rt::ITEM_STRING,
                  rt::ACCESS_RDWR, rt::STATUS_DISABLED, v + TEXT_MAX + 8, nullptr);
  std::memcpy(rt::obj_item_value(&it[DEMO_TEXT]), "abcdefghij", 10);

  rt::obj_item *rit = rt::obj_items(row);
  unsigned char *rv = rt::obj_values(row);
  rt::define_item(ROW_NAME, &rit[ROW_NAME], "rowName", TEXT_MAX, rt::ITEM_STRING, rt::ACCESS_RD,
                  rt::STATUS_ENABLED, rv, nullptr);
  rt::define_item(ROW_VALUE, &rit[ROW_VALUE], "rowValue", 4, rt::ITEM_UNSIGNED, rt::ACCESS_RD,
                  rt::STATUS_ENABLED, rv + TEXT_MAX, nullptr);
  std::memcpy(rt::obj_item_value(&rit[ROW_NAME]), "first row", 9);

  // The row's file is written only when the scalar's succeeded.
  return rt::log_data(scalar) == 0 && rt::log_data(row) == 0 ? 0 : -1;
}

bool parse_count(const char *text, unsigned *out) {
  char *end = nullptr;
  unsigned long v = std::strtoul(text, &end, 10);
  // Refuses an empty text, a tail as in "5s" and figures above 100000. "-1" fails too, since
  // strtoul turns it into a huge number. The result is stored only on success.
  if (end == text || *end != '\0' || v > 100000) return false;
  *out = static_cast<unsigned>(v);
  return true;
}

}  // namespace

// The address of the list head is valid even before demo_init has made an object.
rt::queue_node **demo_objects() { return &objects; }

int demo_init(int argc, char **argv) {
  // Starts getopt at the first argument, even if the arguments were scanned before.
  optind = 1;
  int c;
  unsigned seconds;
  while ((c = getopt(argc, argv, "p:iqt:f:")) != -1) {
    switch (c) {
      case 'p':
        if (!parse_count(optarg, &seconds)) return -1;
        rt::set_poll_freq(seconds);
        break;
      case 'i':
        rt::agent().ignore_stop = 1;
        break;
      case 'q':
        (void)rt::config_traps(-1);
        break;
      case 't':
        if (!parse_count(optarg, &poll_traps)) return -1;
        break;
      case 'f':
        if (!parse_count(optarg, &fail_at)) return -1;
        break;
      default:
        rt::agentlog_printf("usage: %s [-p seconds] [-i] [-q] [-t count] [-f poll]\n",
                            rt::agent_program_name());
        return -1;
    }
  }
  // Comes last, so a bad option ends the start before an object is made.
  return create_objects();
}

int demo_poll() {
  alarm(0);  // the poll is never interrupted by the next one
  // Raised first, so the first poll is number 1 and the default 0 of poll_traps and fail_at does
  // not match it. The third poll shows demoPolls 3 and rowValue 6.
  ++polls;
  rt::obj_item_set_u32(&rt::obj_items(scalar)[DEMO_POLLS], polls);
  rt::obj_item_set_u32(&rt::obj_items(row)[ROW_VALUE], 2 * polls);
  int rc = rt::log_data(scalar) == 0 && rt::log_data(row) == 0 ? 0 : -1;
  if (polls <= poll_traps) {
    char text[32];
    std::snprintf(text, sizeof text, "poll trap %u", polls);
    const int32_t ids[] = {ROW_VALUE};
    (void)rt::send_trap(row, ids, 1, text, TRAP_POLL);
  }
  // Decided after the writes and the trap, so the poll chosen to fail still does its work.
  if (polls == fail_at) rc = -1;
  // The alarm was cancelled at the top, so without this no further poll would be due.
  rt::arm_poll_alarm();
  return rc;
}

int demo_cleanup() {
  // Keeps a pending alarm from going off while the objects are taken down.
  alarm(0);
  (void)rt::delete_obj(&objects, nullptr, 0);
  // Both pointed to objects of the list just given to delete_obj.
  scalar = row = nullptr;
  (void)rt::remove_dir(demo_dir().c_str());
  return 0;
}

}  // namespace demoagent
