// The appliance description: /etc/vominfo.cfg names the product and its operating system on a
// server sold as an appliance. When the file is present and complete the host information
// reports the appliance's own system name and version, and the object host/appliance (MIB group
// 21) describes the product.
//
// The description is read once per run; the state and the object belong to the agent's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "runtime/le.h"
#include "runtime/obj.h"

namespace hostagent {

inline constexpr const char *APPLIANCE_FILE = "/etc/vominfo.cfg";
inline constexpr int32_t PRODUCT_ID_ABSENT = -888;
inline constexpr int APPLIANCE_DESC_SIZE = 81;  // at most 80 characters and the NUL

// What the description file said; a text is absent until its key was read.
struct ApplianceInfo {
  std::optional<std::string> product_name;  // ProductName
  int32_t product_id = PRODUCT_ID_ABSENT;   // ProductID
  std::optional<std::string> lomx_version;  // LomxVersion
  std::optional<std::string> lomx_name;     // LomxName
  std::optional<std::string> os_version;    // OsVersion
  std::optional<std::string> os_name;       // OsName
};

// Applies one line of the file (without or with its line end): "key = value", keys compared
// without regard to case, a value quoted in matching single or double quotes loses them; a key
// met again replaces its value. Lines whose first non-blank is no letter are skipped; an unknown
// key is logged. False when no copy of the value could be made.
[[nodiscard]] bool appliance_parse_line(std::string_view line, ApplianceInfo &info);

// All five texts are present and ProductID was given.
bool appliance_complete(const ApplianceInfo &info);

// Reads the description file once; later calls return at once.
void init_appliance();

// 1 on an appliance, else 0; reads the file first when that has not happened yet.
int is_appliance();

// A stored value by its key (case-insensitive): `text` for ProductName, LomxVersion, LomxName,
// OsVersion and OsName, `number` for ProductID; both null on an ordinary server or for another
// key. The pointers stay valid until appliance_forget.
struct ApplianceValue {
  const char *text = nullptr;
  const int32_t *number = nullptr;
};
ApplianceValue get_appliance_value(const char *key);

// The value area of host/appliance.
struct ApplianceValues {
  rt::le_i32 rev_major;                   // vltApMibRevMajor
  rt::le_i32 rev_minor;                   // vltApMibRevMinor
  rt::le_i32 condition;                   // vltApMibCondition
  rt::le_i32 poll_freq;                   // vltApOsCommonPollFreq, never set
  rt::le_i32 appliance_id;                // vltApApplianceId
  char description[APPLIANCE_DESC_SIZE];  // vltApApplianceDescription
};
static_assert(sizeof(ApplianceValues) == 101);
static_assert(offsetof(ApplianceValues, rev_minor) == 4 &&
              offsetof(ApplianceValues, condition) == 8);
static_assert(offsetof(ApplianceValues, poll_freq) == 12);
static_assert(offsetof(ApplianceValues, appliance_id) == 16);
static_assert(offsetof(ApplianceValues, description) == 20);
static_assert(std::is_trivially_copyable_v<ApplianceValues> && alignof(ApplianceValues) == 1);

// Keeps host/appliance: on an appliance it is created on the first call (found on later ones),
// gets ProductID and the first 80 characters of ProductName and is written. 0 at once on an
// ordinary server; -1 when the object cannot be created, found or written.
[[nodiscard]] int do_appliance();

// The SET handler of vltApOsCommonPollFreq: refuses every value (-1).
int appliance_set(int operation, rt::obj_header *obj, rt::obj_item *item,
                  const unsigned char *value, int length);

// Forgets the description and the first-call flag; the object belongs to the list.
void appliance_forget();

}  // namespace hostagent
