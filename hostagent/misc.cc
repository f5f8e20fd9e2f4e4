/*
 * Maintains one object whose value area is mostly handled as a whole struct: load copies it out,
 * store copies it back, and log_data writes the object out. Creation and polls both rebuild the
 * status array through build_mib_status_array, which calls back into misc_set_condition and so
 * changes the same object while the rebuild is under way. SET requests enter through misc_set,
 * which checks them and then updates the object, the poll timer, the GUID file or the test trap.
 * The created flag and the condition are static state used by one thread.
 */
#include "hostagent/misc.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>

#include "hostagent/hostobj.h"
#include "hostagent/hostsys.h"
#include "hostagent/mibstatus.h"
#include "hostagent/rootfile.h"
#include "runtime/framework.h"
#include "runtime/lib.h"
#include "runtime/log.h"

namespace hostagent {

namespace {

constexpr int HOST_GROUP_NUMBER = 11;
constexpr const char *MISC_NAME = "misc";
constexpr const char *MISC_REG_NAME = "host/misc";
constexpr const char *SWVER_NEXT_INDEX_ITEM = "vltHoSwVerNextIndex";
constexpr const char *GENERIC_DATA_DEFAULT = "generic trap data";
constexpr const char *TEST_TRAP_FORMAT = "Veltra Generic Test Trap (11003): %s";
constexpr int TEST_TRAP_TEXT_MAX = 288;  // the format's 34 characters and 254 of the text
// These are 0-based positions in MISC_ITEMS, so a row inserted before one of them must move its
// number too.
constexpr int POLL_FREQ_ITEM = 3;
constexpr int GENERIC_DATA_ITEM = 5;
constexpr int MIB_STATUS_ITEM = 7;
constexpr int GUID_ITEM = 10;

constexpr HostItem MISC_ITEMS[] = {
    {"vltHoMibRevMajor", rt::ITEM_SIGNED, 4, offsetof(MiscValues, rev_major)},
    {"vltHoMibRevMinor", rt::ITEM_SIGNED, 4, offsetof(MiscValues, rev_minor)},
    {"vltHoMibCondition", rt::ITEM_SIGNED, 4, offsetof(MiscValues, condition)},
    {"vltHoOsCommonPollFreq", rt::ITEM_SIGNED, 4, offsetof(MiscValues, poll_freq), rt::ACCESS_RDWR,
     misc_set},
    {SWVER_NEXT_INDEX_ITEM, rt::ITEM_SIGNED, 4, offsetof(MiscValues, swver_next_index)},
    {"vltHoGenericData", rt::ITEM_STRING, GENERIC_DATA_SIZE, offsetof(MiscValues, generic_data),
     rt::ACCESS_RDWR, misc_set},
    {"vltHoClientLastModified", rt::ITEM_RAW, 7, offsetof(MiscValues, client_last_modified)},
    {"vltHoMibStatusArray", rt::ITEM_RAW, MIB_STATUS_ROOM, offsetof(MiscValues, mib_status)},
    {"vltHoTrapFlags", rt::ITEM_SIGNED, 4, offsetof(MiscValues, trap_flags)},
    {"vltHoConfigChangedDate", rt::ITEM_RAW, 7, offsetof(MiscValues, config_changed)},
    {"vltHoGUID", rt::ITEM_RAW, GUID_SIZE, offsetof(MiscValues, guid), rt::ACCESS_RDWR, misc_set},
    {"vltHoCodeServer", rt::ITEM_SIGNED, 4, offsetof(MiscValues, code_server)},
    {"vltHoWebMgmtPort", rt::ITEM_SIGNED, 4, offsetof(MiscValues, web_mgmt_port)},
};

// The module's state; the agent's one thread owns it.
struct MiscState {
  bool created = false;
  int condition = 1;  // 1 at creation, 2 from the first status array on
};
MiscState g_misc;

// Returns a copy, so changes reach the object only through store. A copy held across a call that
// stores as well would undo that call's changes.
MiscValues load(const rt::obj_header *obj) {
  MiscValues v;
  memcpy(&v, rt::obj_values(const_cast<rt::obj_header *>(obj)), sizeof v);
  return v;
}

void store(rt::obj_header *obj, const MiscValues &v) { memcpy(rt::obj_values(obj), &v, sizeof v); }

// The local time as year (high byte first), month, day, hour, minute, second.
void date_bytes(unsigned char out[7]) {
  time_t now = hostsys().now();
  tm t{};
  localtime_r(&now, &t);
  int year = t.tm_year + 1900;
  // The year 2024 is 0x07E8 and gives the bytes 0x07, 0xE8.
  out[0] = static_cast<unsigned char>(year >> 8);
  out[1] = static_cast<unsigned char>(year);
  out[2] = static_cast<unsigned char>(t.tm_mon + 1);
  out[3] = static_cast<unsigned char>(t.tm_mday);
  out[4] = static_cast<unsigned char>(t.tm_hour);
  out[5] = static_cast<unsigned char>(t.tm_min);
  out[6] = static_cast<unsigned char>(t.tm_sec);
}

// Rebuilds the status array of the object in place (the build writes the object itself).
void refresh_status(rt::obj_header *obj) {
  unsigned char array[MIB_STATUS_ROOM];
  // Starts from the present bytes, so that entries the build does not touch keep their last state.
  memcpy(array, load(obj).mib_status, sizeof array);
  build_mib_status_array(array);
  // Loaded afresh, because the build has run misc_set_condition, which stores condition 2 in the
  // listed object; on the first build, a copy taken before it would put condition 1 back.
  MiscValues v = load(obj);
  memcpy(v.mib_status, array, sizeof array);
  store(obj, v);
  rt::obj_items(obj)[MIB_STATUS_ITEM].length.set(MIB_STATUS_LENGTH);
}

// This module's creation step: host/misc with its first status array and the stored GUID.
rt::obj_header *do_init() {
  rt::obj_header *obj =
      host_create_obj(MISC_NAME, false, sizeof(MiscValues), MISC_ITEMS, std::size(MISC_ITEMS));
  if (obj == nullptr) return nullptr;
  g_misc.condition = 1;
  MiscValues v{};
  v.rev_major.set(rt::get_mib_rev_major(HOST_GROUP_NUMBER));
  v.rev_minor.set(rt::get_mib_rev_minor(HOST_GROUP_NUMBER));
  v.condition.set(g_misc.condition);
  v.poll_freq.set(static_cast<int32_t>(rt::agent().poll_interval));
  v.swver_next_index.set(0);
  memcpy(v.generic_data, GENERIC_DATA_DEFAULT, strlen(GENERIC_DATA_DEFAULT));
  v.client_last_modified[0] = v.client_last_modified[1] = 0xFF;
  store(obj, v);

  // Comes after the store, as it reads the array from the object, and before the reload below,
  // which picks up the new array and condition.
  refresh_status(obj);

  v = load(obj);
  v.trap_flags.set(0);
  date_bytes(v.config_changed);
  unsigned char guid[GUID_SIZE] = {};
  // A missing or shorter file leaves the GUID all zero; of a longer one the first 16 bytes are
  // taken.
  if (root_file_read(GUID_FILE, guid, sizeof guid) == GUID_SIZE) memcpy(v.guid, guid, sizeof guid);
  v.code_server.set(0);
  v.web_mgmt_port.set(WEB_MGMT_PORT);
  store(obj, v);
  return obj;
}

}  // namespace

int misc_condition() { return g_misc.condition; }

int do_misc() {
  rt::obj_header *obj = host_module_obj(&g_misc.created, do_init, MISC_REG_NAME, "do_misc");
  if (obj == nullptr) return -1;
  MiscValues v = load(obj);
  v.poll_freq.set(static_cast<int32_t>(rt::agent().poll_interval));
  store(obj, v);
  refresh_status(obj);
  // misc_set_condition already wrote the object during the build, but before the new array was
  // stored; this write carries the array.
  return rt::log_data(obj);
}

int misc_set_condition() {
  // Set before the lookup, so misc_condition gives 2 to the array builder even when the object is
  // not found.
  g_misc.condition = 2;
  rt::obj_header *obj = host_find_obj(MISC_REG_NAME);
  if (obj == nullptr) return -1;
  MiscValues v = load(obj);
  v.condition.set(g_misc.condition);
  store(obj, v);
  return rt::log_data(obj);
}

// The next-index item of host/misc by its name: the software table's tests give host/misc
// only that item.
static rt::obj_item *swver_next_index_item(rt::obj_header **obj) {
  *obj = host_find_obj(MISC_REG_NAME);
  if (*obj == nullptr) return nullptr;
  int i = rt::find_item_index(SWVER_NEXT_INDEX_ITEM, *obj);
  return i < 0 ? nullptr : rt::obj_items(*obj) + i;
}

int misc_set_swver_next_index(int32_t number) {
  rt::obj_header *obj = nullptr;
  rt::obj_item *item = swver_next_index_item(&obj);
  if (item == nullptr) return -1;
  // Goes through the item and not load and store, which copy all 573 bytes and would run past an
  // object holding only this item.
  rt::obj_item_set_i32(item, number);
  return rt::log_data(obj);
}

int misc_swver_next_index(int32_t *number) {
  rt::obj_header *obj = nullptr;
  const rt::obj_item *item = swver_next_index_item(&obj);
  if (item == nullptr) return -1;
  *number = rt::obj_item_i32(item);
  return 0;
}

int send_test_trap(const char *text) {
  rt::obj_header *obj = host_find_obj(MISC_REG_NAME);
  if (obj == nullptr) return -1;
  MiscValues v = load(obj);
  // Clearing removes the tail of a longer earlier text; copying at most 254 of the 255 bytes
  // leaves a NUL for the %s below.
  memset(v.generic_data, 0, sizeof v.generic_data);
  if (text != nullptr) memcpy(v.generic_data, text, strnlen(text, sizeof v.generic_data - 1));
  store(obj, v);
  // The peer takes the trap's variables from the object file: write it before the trap goes.
  int rc = rt::log_data(obj);
  char message[TEST_TRAP_TEXT_MAX + 1];
  snprintf(message, sizeof message, TEST_TRAP_FORMAT, v.generic_data);
  const int32_t ids[] = {GENERIC_DATA_ITEM};
  (void)rt::send_trap(obj, ids, 1, message, TEST_TRAP_ID);
  // The trap is sent even if the write failed; only the write's result is reported.
  return rc;
}

// The file goes first, so a failed save leaves v, and with it the caller's object, unchanged.
int save_guid(const unsigned char *guid, MiscValues &v) {
  if (root_file_save("save_guid", GUID_FILE, guid, GUID_SIZE) != 0) return -1;
  memcpy(v.guid, guid, GUID_SIZE);
  return 0;
}

// Each settable item is checked for length, and the poll frequency for range too, before OP_GET
// returns 0 without changing anything; the rest runs only for other operations.
int misc_set(int operation, rt::obj_header *obj, rt::obj_item *item, const unsigned char *value,
             int length) {
  switch (item->item_id.get()) {
    case POLL_FREQ_ITEM: {
      if (length != 4) return -1;
      int32_t seconds;
      memcpy(&seconds, value, sizeof seconds);  // little-endian, as the peer sends it
      if (seconds < POLL_FREQ_MIN || seconds > POLL_FREQ_MAX) return -1;
      if (operation == rt::OP_GET) return 0;
      MiscValues v = load(obj);
      // do_misc refills this item from rt::agent().poll_interval at every poll, so the store alone
      // would not make the new value last.
      v.poll_freq.set(seconds);
      store(obj, v);
      (void)rt::set_poll_freq(static_cast<uint32_t>(seconds));
      rt::arm_poll_alarm();  // the next poll comes one new interval from now
      return 0;
    }
    case GENERIC_DATA_ITEM:
      if (length < 0 || length > GENERIC_DATA_SIZE - 1) return -1;
      if (operation == rt::OP_GET) return 0;
      (void)send_test_trap(reinterpret_cast<const char *>(value));  // accepted whatever it says
      return 0;
    case GUID_ITEM: {
      if (length != GUID_SIZE) return -1;
      if (operation == rt::OP_GET) return 0;
      MiscValues v = load(obj);
      if (save_guid(value, v) != 0) return -1;
      store(obj, v);
      return 0;
    }
    default:
      return -1;
  }
}

void misc_forget() {
  g_misc = MiscState{};
  mib_status_forget();
}

}  // namespace hostagent
