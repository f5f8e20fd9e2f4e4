// The MIB status array of host/misc: one 4-byte entry per MIB group g of the enterprise arc
// (found, condition, major and minor revision at 4g .. 4g + 3); entry 0 is the summary.
//
// The groups other agents serve through the master agent are asked over SNMP. Groups 10, 11
// and 21 are those the peer manager answers from registry files: asking the master agent for
// them would lead back here, so they are read directly.
#include "hostagent/mibstatus.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "hostagent/hostobj.h"
#include "hostagent/misc.h"
#include "runtime/lib.h"
#include "runtime/obj.h"
#include "runtime/paths.h"
#include "runtime/snmpclient.h"
#include "runtime/snmpconf.h"

namespace hostagent {

namespace {

constexpr int SNMP_GROUPS[] = {1, 2, 3, 5, 6, 8, 9, 12, 14, 16, 18};
constexpr int FIELD_MAJOR = 1, FIELD_MINOR = 2, FIELD_CONDITION = 3;
constexpr int FIELDS[] = {FIELD_CONDITION, FIELD_MAJOR, FIELD_MINOR};  // asked in this order
constexpr int THRESHOLD_GROUP = 10;
constexpr int HOST_GROUP_NUMBER = 11;
constexpr int APPLIANCE_GROUP = 21;
constexpr unsigned char SUMMARY_REVISION = 8;

// The one community refresh after a time-out, spent once in the agent's life.
bool g_refresh_spent = false;

struct FreeRecord {
  void operator()(rt::obj_header *r) const { free(r); }
};

void raise(uint32_t &largest, uint32_t value) {
  if (value > largest) largest = value;
}

// Asks the master agent for each group's condition and revisions. Stops at a time-out, after
// the one refresh of the community the agent's life allows (which finds none once the start-up
// has made its lookup).
void ask_master_agent(unsigned char *a, uint32_t &largest) {
  if (rt::init_snmp_connection_default(nullptr) != 0) return;
  for (bool again = true; again;) {
    again = false;
    for (int g : SNMP_GROUPS) {
      for (int f : FIELDS) {
        char oid[64];
        snprintf(oid, sizeof oid, "enterprises.94761.%d.1.%d.0", g, f);
        long value = 0;
        int err = 0;
        int rc = rt::snmp_get_int(oid, &value, &err);
        if (rc == 0) {
          unsigned char low = static_cast<unsigned char>(value);
          if (f == FIELD_CONDITION) {
            a[4 * g] = 1;
            a[4 * g + 1] = low;
            raise(largest, static_cast<uint32_t>(value));
          } else {
            a[4 * g + (f == FIELD_MAJOR ? 2 : 3)] = low;
          }
          continue;
        }
        if (rc != rt::SNMP_TIMEOUT) continue;  // that byte stays as it was
        rt::close_snmp_connection();
        if (g_refresh_spent) return;
        g_refresh_spent = true;
        int writable = 0;
        char *community = rt::find_community_string(&writable);
        if (community == nullptr) return;
        free(community);
        if (rt::init_snmp_connection_default(nullptr) != 0) return;
        again = true;  // start over from the first group, keeping what was stored
        break;
      }
      if (again) break;
    }
  }
  rt::close_snmp_connection();
}

// The first byte of item i's value when the record has that item with room for `need` bytes.
const unsigned char *item_bytes(const rt::obj_header *r, int i, int need) {
  if (i >= r->item_count.get()) return nullptr;
  const rt::obj_item *it = rt::obj_items(r) + i;
  if (it->max_length.get() < need) return nullptr;
  return rt::obj_item_value(it);
}

// The entry of a group kept in another record: revisions from items 0 and 1, the condition
// from item 2. A missing record, or one without these items, leaves the entry unchanged.
void entry_from_file(const std::string &path, int group, unsigned char *a, uint32_t &largest) {
  std::unique_ptr<rt::obj_header, FreeRecord> r(rt::read_obj_file(path.c_str()));
  if (!r) return;
  const unsigned char *major = item_bytes(r.get(), 0, 1);
  const unsigned char *minor = item_bytes(r.get(), 1, 1);
  const unsigned char *condition = item_bytes(r.get(), 2, 4);
  if (major == nullptr || minor == nullptr || condition == nullptr) return;
  a[4 * group] = 1;
  a[4 * group + 1] = condition[0];
  a[4 * group + 2] = major[0];
  a[4 * group + 3] = minor[0];
  raise(largest, rt::obj_item_u32(rt::obj_items(r.get()) + 2));
}

}  // namespace

void build_mib_status_array(unsigned char *a) {
  a[0] = 1;
  a[2] = SUMMARY_REVISION;
  uint32_t largest = 0;

  ask_master_agent(a, largest);

  (void)misc_set_condition();
  const int g = HOST_GROUP_NUMBER;
  a[4 * g] = 1;
  a[4 * g + 1] = static_cast<unsigned char>(misc_condition());
  a[4 * g + 2] = static_cast<unsigned char>(rt::get_mib_rev_major(g));
  a[4 * g + 3] = static_cast<unsigned char>(rt::get_mib_rev_minor(g));
  raise(largest, static_cast<uint32_t>(misc_condition()));

  entry_from_file(rt::suite_path(rt::REGISTRY_ROOT) + "/threshold/misc", THRESHOLD_GROUP, a,
                  largest);
  entry_from_file(host_group_dir() + "/appliance", APPLIANCE_GROUP, a, largest);
  a[1] = static_cast<unsigned char>(largest);
}

void mib_status_forget() { g_refresh_spent = false; }

}  // namespace hostagent
