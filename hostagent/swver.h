// The software-version table: one registry object host/swver.N per installed agent package of
// the maker, kernel driver package, network-adapter driver, storage driver and firmware
// component, refreshed by a full scan at every poll; on an appliance a single row made once.
//
// Entries and their objects belong to the agent's one thread. An entry's object is also in the
// agent's object list, where SETs find it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "runtime/le.h"
#include "runtime/obj.h"
#include "runtime/queue.h"

namespace hostagent {

inline constexpr int SWVER_NAME_SIZE = 128;
inline constexpr int SWVER_DESC_SIZE = 128;
inline constexpr int SWVER_DATE_SIZE = 7;
inline constexpr int SWVER_LOCATION_SIZE = 256;
inline constexpr int SWVER_VERSION_SIZE = 51;

// vltHoSwVerType
inline constexpr int32_t SWVER_TYPE_DRIVER = 2, SWVER_TYPE_AGENT = 3, SWVER_TYPE_FIRMWARE = 4,
                         SWVER_TYPE_APPLIANCE = 5;

// The value area of host/swver.N (636 bytes).
struct SwverValues {
  rt::le_i32 index;                         // vltHoSwVerIndex
  rt::le_i32 status;                        // vltHoSwVerStatus
  rt::le_i32 type;                          // vltHoSwVerType
  char name[SWVER_NAME_SIZE];               // vltHoSwVerName
  char description[SWVER_DESC_SIZE];        // vltHoSwVerDescription
  uint8_t date[SWVER_DATE_SIZE];            // vltHoSwVerDate
  char location[SWVER_LOCATION_SIZE];       // vltHoSwVerLocation
  char version[SWVER_VERSION_SIZE];         // vltHoSwVerVersion
  char version_binary[SWVER_VERSION_SIZE];  // vltHoSwVerVersionBinary
  uint8_t spare[3];
};
static_assert(sizeof(SwverValues) == 636);
static_assert(std::is_trivially_copyable_v<SwverValues> && alignof(SwverValues) == 1);
static_assert(offsetof(SwverValues, index) == 0 && offsetof(SwverValues, status) == 4);
static_assert(offsetof(SwverValues, type) == 8 && offsetof(SwverValues, name) == 12);
static_assert(offsetof(SwverValues, description) == 140 && offsetof(SwverValues, date) == 268);
static_assert(offsetof(SwverValues, location) == 275 && offsetof(SwverValues, version) == 531);
static_assert(offsetof(SwverValues, version_binary) == 582);

// Item ids of host/swver.N.
enum SwverItem : int {
  SWVER_INDEX,
  SWVER_STATUS,
  SWVER_TYPE,
  SWVER_NAME,
  SWVER_DESCRIPTION,
  SWVER_DATE,
  SWVER_LOCATION,
  SWVER_VERSION,
  SWVER_VERSION_BINARY,
  SWVER_ITEMS
};

struct SwverEntry {
  rt::obj_header *object;  // host/swver.N
  std::string name;        // the package, driver or component name as found: the lookup key
  bool seen;               // met by the current scan
};

// do_swver_appliance on an appliance, else do_swver_scan. 0 or -1.
[[nodiscard]] int do_swver();

// The full scan: firmware rows (first scan), kernel modules, packages, network-adapter and
// storage drivers, firmware versions from the ROM, then rows not met are deleted. 0, or -1
// (logged) when a pipe cannot be started or a row cannot be created or written.
[[nodiscard]] int do_swver_scan();

// The single appliance row, made on the first call; later calls return 0 at once. 0 or -1.
[[nodiscard]] int do_swver_appliance();

// A new entry and its object host/swver.N, N the lowest free instance number, its Index item the
// current vltHoSwVerNextIndex of host/misc (0 while host/misc does not exist), after which
// host/misc is given the new lowest free number. The object's file is written. Null on failure.
SwverEntry *swver_create(const char *name);

// Name, description, version (both version items), type and status of the row (firmware
// components keep their own name, date and location); texts are cut to their items. The result
// of writing the object.
[[nodiscard]] int swver_update(SwverEntry *entry, const char *version, const char *description,
                               const char *name, int32_t type, int32_t status);

// Deletes the entry, its object and its file; null deletes every entry. 0, or -1 when an entry
// or object was not listed.
int swver_delete(SwverEntry *entry);

// The lowest instance number that no entry of the list (sorted by instance number) uses.
int swver_lowest_free_index(rt::queue_node *list);

// The version text of a firmware component from the firmware variable's bytes (at least
// FIRMWARE_VARIABLE_SIZE of them): "major.minor" and the revision letter, or "0.0".
inline constexpr int FIRMWARE_VARIABLE_SIZE = 136;
std::string firmware_version_text(const unsigned char *variable, const char *component);

// SET handler of vltHoSwVerType (1 to 4), vltHoSwVerName (up to 127 characters) and
// vltHoSwVerLocation (up to 255): 0 to accept, -1 to refuse.
int swver_set(int operation, rt::obj_header *object, rt::obj_item *item, const unsigned char *value,
              int length);

// List comparisons: entries by instance number (signed); a name (const char *) against an
// entry's name, 0 when equal.
int swver_index_compare(const void *a, const void *b);
int swver_name_match(const void *name, const void *entry);

// The entries, sorted by instance number.
rt::queue_node *swver_entries();

// Deletes every entry with its object and file and forgets the module's state (module list,
// the appliance row's once-flag), as at the start of the process.
void swver_forget();

// Where the table learns whether the host is an appliance and the appliance description's
// values (ProductName, LomxName, LomxVersion; null when missing). Until one is given the host is
// an ordinary server.
struct SwverAppliance {
  int (*is_appliance)();
  const char *(*value)(const char *key);
};
void swver_set_appliance(const SwverAppliance &source);

}  // namespace hostagent
