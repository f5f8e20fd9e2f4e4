// The miscellaneous group: the object host/misc with the host MIB group's revision and
// condition, the poll frequency (settable), the next free software-version index, the text of
// the test trap (whose SET raises trap 11003), the status array of every MIB group of the
// enterprise arc on this host, the configuration-change date, the GUID (settable, kept at the
// registry root) and the web management port.
//
// The object and the module's state belong to the agent's one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "runtime/le.h"
#include "runtime/obj.h"

namespace hostagent {

inline constexpr const char *GUID_FILE = "vlthoguid.dat";
inline constexpr int GUID_SIZE = 16;
inline constexpr int GENERIC_DATA_SIZE = 255;  // at most 254 characters and the NUL
inline constexpr int MIB_STATUS_ROOM = 256;    // bytes the item reserves
inline constexpr int MIB_STATUS_LENGTH = 88;   // 22 entries of 4 bytes, groups 0 to 21
inline constexpr int32_t TEST_TRAP_ID = 11003;
inline constexpr int32_t WEB_MGMT_PORT = 2301;
inline constexpr int POLL_FREQ_MIN = 2;  // seconds a SET of the poll frequency may ask for
inline constexpr int POLL_FREQ_MAX = 60;

// The value area of host/misc.
struct MiscValues {
  rt::le_i32 rev_major;                       // vltHoMibRevMajor
  rt::le_i32 rev_minor;                       // vltHoMibRevMinor
  rt::le_i32 condition;                       // vltHoMibCondition
  rt::le_i32 poll_freq;                       // vltHoOsCommonPollFreq
  rt::le_i32 swver_next_index;                // vltHoSwVerNextIndex
  char generic_data[GENERIC_DATA_SIZE];       // vltHoGenericData
  unsigned char client_last_modified[7];      // vltHoClientLastModified
  unsigned char mib_status[MIB_STATUS_ROOM];  // vltHoMibStatusArray
  rt::le_i32 trap_flags;                      // vltHoTrapFlags
  unsigned char config_changed[7];            // vltHoConfigChangedDate
  unsigned char guid[GUID_SIZE];              // vltHoGUID
  rt::le_i32 code_server;                     // vltHoCodeServer
  rt::le_i32 web_mgmt_port;                   // vltHoWebMgmtPort
};
static_assert(sizeof(MiscValues) == 573);
static_assert(offsetof(MiscValues, rev_minor) == 4 && offsetof(MiscValues, condition) == 8);
static_assert(offsetof(MiscValues, poll_freq) == 12);
static_assert(offsetof(MiscValues, swver_next_index) == 16);
static_assert(offsetof(MiscValues, generic_data) == 20);
static_assert(offsetof(MiscValues, client_last_modified) == 275);
static_assert(offsetof(MiscValues, mib_status) == 282);
static_assert(offsetof(MiscValues, trap_flags) == 538);
static_assert(offsetof(MiscValues, config_changed) == 542);
static_assert(offsetof(MiscValues, guid) == 549);
static_assert(offsetof(MiscValues, code_server) == 565);
static_assert(offsetof(MiscValues, web_mgmt_port) == 569);
static_assert(std::is_trivially_copyable_v<MiscValues> && alignof(MiscValues) == 1);

// Keeps host/misc: created on the first call, found on later ones; the poll frequency is
// refreshed, the status array rebuilt and the object written. 0, or -1 (logged) when the object
// cannot be created or found, or its file cannot be written.
[[nodiscard]] int do_misc();

// Fills the first 88 bytes of the status array: the groups the master agent serves are asked
// over SNMP, the host group is this module, groups 10 and 21 are read from their registry files.
// Entries of groups that do not answer keep their bytes. Moves the module's condition to 2.
void build_mib_status_array(unsigned char *array);

// The module's condition becomes 2, item 2 of host/misc takes it and the object is written.
// 0, or -1 when the object does not exist or cannot be written.
[[nodiscard]] int misc_set_condition();

// Stores the software table's next free index in item 4 and writes host/misc. 0, or -1 when
// the object does not exist yet or cannot be written.
[[nodiscard]] int misc_set_swver_next_index(int32_t number);

// *number = the next free index kept in item 4. 0, or -1 when the object does not exist yet
// (*number is left alone).
[[nodiscard]] int misc_swver_next_index(int32_t *number);

// The SET handler of the poll frequency (item 3, 2 to 60 seconds; the alarm follows at once),
// the test-trap text (item 5, at most 254 characters; raises the trap) and the GUID (item 10,
// exactly 16 bytes, saved to its file). -1 refuses.
int misc_set(int operation, rt::obj_header *obj, rt::obj_item *item, const unsigned char *value,
             int length);

// Puts the text (at most 254 characters) into item 5, writes host/misc and then raises trap
// 11003 "Veltra Generic Test Trap (11003): <text>" naming item 5. The result of the write: 0,
// or -1 (also when the object does not exist).
[[nodiscard]] int send_test_trap(const char *text);

// Saves the 16 bytes to the GUID file and, once they are safely there, into the value area.
// 0, or -1 with file and value unchanged.
[[nodiscard]] int save_guid(const unsigned char *guid, MiscValues &v);

// Forgets the module's state (first call, condition, the spent community refresh).
void misc_forget();

}  // namespace hostagent
