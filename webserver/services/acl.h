// Users and groups: the user list of the server state and its file VLTWBSD.ACL.
//
// The user list is an array of AclRecord ending with a zero-Size record, a pool block in the
// server's root. Its first two records are always the pseudo-users "anonymous" and
// "login in progress...", neither with a password hash. A new list is checked whole before it
// replaces the old one; the switch and the free of the old list happen under critical
// section 6 (then 2), so a pointer into the list stays valid while its reader holds section 6.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "runtime/le.h"

namespace wscore {
struct WBSOServer;
struct WBSORequest;
}  // namespace wscore

namespace wssvc {

inline constexpr uint32_t ACL_RECORD_SIZE = 266;
inline constexpr size_t ACL_TEXT_SIZE = 64;  // Name, Group and Extra
inline constexpr size_t ACL_HASH_SIZE = 33;  // 32 hex digits and the NUL
inline constexpr char ACL_FILE_NAME[] = "VLTWBSD.ACL";
inline constexpr char ACL_SIGNATURE[] = "Veltra-WBEM-AclFile, 1.1";
inline constexpr size_t ACL_SIGNATURE_SIZE = sizeof ACL_SIGNATURE;  // its NUL included
static_assert(ACL_SIGNATURE_SIZE == 25);
// A file with more records than this is damaged; it also bounds a list built from the ini file.
inline constexpr uint32_t ACL_MAX_RECORDS = 1000;
inline constexpr size_t ACL_PATH_SIZE = 260;

inline constexpr char ANONYMOUS_USER[] = "anonymous";
inline constexpr char LOGIN_IN_PROGRESS_USER[] = "login in progress...";

// One user, the same bytes in memory and in the file. Texts end with a NUL inside their field.
struct AclRecord {
  rt::le_u32 Size;  // ACL_RECORD_SIZE; 0 ends a list in memory
  rt::le_u32 reserved;
  char Name[ACL_TEXT_SIZE];
  char Group[ACL_TEXT_SIZE];  // the name of a row of USER_GROUPS
  char Extra[ACL_TEXT_SIZE];  // covered by RecordHash; empty in every record the server makes
  char PasswordHash[ACL_HASH_SIZE];  // MD5HexString("name:password"); all zero without a password
  char RecordHash[ACL_HASH_SIZE];    // MD5HexString("Name:Group:Extra:PasswordHash")
};
static_assert(sizeof(AclRecord) == ACL_RECORD_SIZE && alignof(AclRecord) == 1);
static_assert(std::is_trivially_copyable_v<AclRecord>);
static_assert(offsetof(AclRecord, reserved) == 4 && offsetof(AclRecord, Name) == 8 &&
              offsetof(AclRecord, Group) == 72 && offsetof(AclRecord, Extra) == 136 &&
              offsetof(AclRecord, PasswordHash) == 200 && offsetof(AclRecord, RecordHash) == 233);

// A row of the fixed group table; levels are compared with those an extension asks for.
struct UserGroup {
  const char *Name;     // null in the end row
  uint32_t Selectable;  // 1 when an Account line of the ini file may name the group
  uint32_t ReadLevel;
  uint32_t WriteLevel;
};

// administrator 4/4, operator 3/3, user 2/2 (selectable), "login in progress..." 1/1 and
// anonymous 1/1, then the end row.
inline constexpr size_t USER_GROUP_COUNT = 5;
extern const UserGroup USER_GROUPS[USER_GROUP_COUNT + 1];

// The row whose Name equals name exactly (same case, same length), or null.
const UserGroup *FindUserGroup(const char *name);

// 1 when text is, whole and with the same case, the name of a selectable group.
int IsSelectableGroup(const char *text);

// Removes trailing white space in place.
void TrimTrailingSpaces(char *text);

// Writes MD5HexString("Name:Group:Extra:PasswordHash") of record into output.
void AclRecordHash(const AclRecord &record, char output[ACL_HASH_SIZE]);

// Writes "<ConfigBase>/VLTWBSD.ACL" into buffer (ACL_PATH_SIZE bytes) and returns buffer; an
// empty text when the path does not fit or there is no ConfigBase.
char *VltWbsoGetAclFileName(wscore::WBSOServer *server, char *buffer);

// Loads the user list from the file. A missing file, or one that is damaged, is rebuilt from
// the accounts of the installed vltwbsd.ini (kept aside first when damaged); a file that cannot
// be opened within the wait leaves the list in force. Returns 0.
int VltWbsoReadACL(wscore::WBSOServer *server);

// Writes the user list to the file (a temporary file renamed over it). Returns 0, or 1 when
// the file could not be replaced (a full disk, say): the old one is left whole.
int WriteACL(wscore::WBSOServer *server);

// Builds the user list from the [DefaultUserGroups] Account lines of the installed vltwbsd.ini
// and installs it. Without any Account line it installs the built-in list: the pseudo-users,
// then administrator, operator and user, whose passwords live only in the ini file, so that
// these three cannot log in until an Account line gives them one.
void GetDefaultUserGroups(wscore::WBSOServer *server);

// The server's user list (null before the first load); valid while the caller holds section 6.
const AclRecord *VltWbsoUserList(wscore::WBSOServer *server);

// The PasswordHash of the first user whose Name equals user_name exactly (null means
// "anonymous"), or null. session_group is the group field of the request's session
// (group_size bytes, 64 in a session); null when the request has no session, and then the
// result is null too. The user's Group is copied into it. The caller holds section 6; the
// result points into the user list. An empty hash (pseudo-users, accounts without a password)
// is never a valid login.
const char *VltWbsoGetPasswordHash(wscore::WBSORequest *request, const char *user_name,
                                   char *session_group, size_t group_size);

}  // namespace wssvc
