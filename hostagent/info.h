// Host information: the object host/info with the operating system's name and version, the host
// name, the system type, whether the host answers on its telnet port, and the system role and its
// description, which a management station sets and which survive restarts through their files
// at the registry root.
//
// The object and the module's state belong to the agent's one thread.
#pragma once

#include <cstddef>
#include <type_traits>

#include "runtime/le.h"
#include "runtime/obj.h"

namespace hostagent {

inline constexpr const char *SYSTEM_ROLE_FILE = "vlthosystemrole.dat";
inline constexpr const char *SYSTEM_ROLE_DETAIL_FILE = "vlthosystemroledetail.dat";
inline constexpr int SYSTEM_ROLE_MAX = 64;          // characters
inline constexpr int SYSTEM_ROLE_DETAIL_MAX = 512;  // characters
inline constexpr int OS_TYPE_LINUX = 14;
inline constexpr int OS_TYPE_APPLIANCE = 1;
inline constexpr int TELNET_DOWN = 2;  // nothing answers on the telnet port
inline constexpr int TELNET_UP = 3;

// The value area of host/info.
struct InfoValues {
  char name[256];                                // vltHoName
  char version[256];                             // vltHoVersion
  char desc[256];                                // vltHoDesc
  rt::le_i32 os_type;                            // vltHoOsType
  rt::le_i32 telnet;                             // vltHoTelnet
  char role[SYSTEM_ROLE_MAX + 1];                // vltHoSystemRole
  char role_detail[SYSTEM_ROLE_DETAIL_MAX + 1];  // vltHoSystemRoleDetail
  unsigned char unused[2];
};
static_assert(sizeof(InfoValues) == 1356);
static_assert(offsetof(InfoValues, version) == 256 && offsetof(InfoValues, desc) == 512);
static_assert(offsetof(InfoValues, os_type) == 768 && offsetof(InfoValues, telnet) == 772);
static_assert(offsetof(InfoValues, role) == 776 && offsetof(InfoValues, role_detail) == 841);
static_assert(std::is_trivially_copyable_v<InfoValues> && alignof(InfoValues) == 1);

// Keeps host/info: with `create` (the first creation) the object is made and filled, otherwise
// it is found; then the telnet port is tested and the object written. 0, or -1 when the object
// cannot be made or found or its file cannot be written.
[[nodiscard]] int do_info(bool create);

// A new host/info in the object list, filled; null on failure.
rt::obj_header *info_create();

// Fills the names, version, type, role and role detail (taken once, at creation). 0.
int info_fill(InfoValues &v);

// The SET handler of the role (item 5, at most 64 characters) and its detail (item 6, at most
// 512): the check pass accepts a value that fits; the apply pass saves it to its file and into
// the item. -1 refuses: too long, another item, or the file could not be saved.
int info_set(int operation, rt::obj_header *obj, rt::obj_item *item, const unsigned char *value,
             int length);

// Save the first 64 (512) characters of text to the role (detail) file and, once it is safely
// there, into the value area. 0, or -1 with file and value unchanged.
[[nodiscard]] int save_system_role(const char *text, InfoValues &v);
[[nodiscard]] int save_system_role_detail(const char *text, InfoValues &v);

// The TCP port the telnet test connects to: $SBX_TELNET_PORT when it holds a port number, else
// the "telnet" service's port; -1 when neither names one.
int telnet_port();

}  // namespace hostagent
