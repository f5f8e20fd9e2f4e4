// The group table and the server's user list: building it from the ini accounts, installing
// it, and looking users up.
#include "webserver/services/acl.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "webserver/core/connection.h"
#include "webserver/core/debug.h"
#include "webserver/core/pool.h"
#include "webserver/core/sections.h"
#include "webserver/core/server.h"
#include "webserver/services/acl_file.h"
#include "webserver/services/acl_list.h"
#include "webserver/services/ini.h"
#include "webserver/services/ini_files.h"
#include "webserver/services/md5.h"

namespace wssvc {

namespace {

constexpr const char *TAG = "security";

// The accounts every installation starts with. Their passwords are settings: the Account lines
// of the installed vltwbsd.ini ([DefaultUserGroups]); here they have none and cannot log in.
constexpr const char *BUILT_IN_ACCOUNTS[] = {"administrator", "operator", "user"};

// Made without a password; the name is also the group.
AclRecord pseudo_user(const char *name) { return acl_make_record(name, name, nullptr); }

// One Account value "name:password;group"; false when the line is to be skipped.
bool parse_account(const char *value, AclRecord *out) {
  // The first semicolon ends the credentials and the first colon ends the name. So bob:a:b ;user
  // gives the name bob, the password a:b and the group user; a password may contain colons but no
  // semicolon.
  const char *semi = strchr(value, ';');
  if (!semi) return false;
  const char *group = semi + 1;
  while (isspace(static_cast<unsigned char>(*group))) group++;
  // The groups for anonymous and login in progress are not selectable, so no Account line can
  // place a user in them.
  if (!IsSelectableGroup(group)) return false;
  std::string credentials(value, static_cast<size_t>(semi - value));
  while (!credentials.empty() && isspace(static_cast<unsigned char>(credentials.back())))
    credentials.pop_back();
  size_t colon = credentials.find(':');
  if (colon == std::string::npos) return false;
  std::string name = credentials.substr(0, colon);
  // A name of exactly ACL_TEXT_SIZE characters is refused as well, since the field also needs its
  // terminating null.
  if (name.size() >= ACL_TEXT_SIZE) return false;  // would not fit its field whole
  std::string group_field = group;
  for (char &c : group_field) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  *out = acl_make_record(name.c_str(), group_field.c_str(), credentials.c_str() + colon + 1);
  // The hash covers the name and password as written, so a name cut above never gets here.
  return true;
}

std::vector<AclRecord> ini_accounts(const char *text, bool *found) {
  // The two pseudo users come first. VltWbsoGetPasswordHash takes the first match, so an Account
  // line that reuses one of these names cannot replace them.
  std::vector<AclRecord> list{pseudo_user(ANONYMOUS_USER), pseudo_user(LOGIN_IN_PROGRESS_USER)};
  *found = false;
  const char *cursor = nullptr;
  size_t length = 0;
  char key[INI_KEY_SIZE], value[INI_VALUE_SIZE];
  for (;;) {
    // The cursor and length carry the position from one call to the next and must not be changed
    // in between; a length of 0 marks the end of the section.
    VltWbsoGetSectionRecord(text, "DefaultUserGroups", &cursor, &length, key, sizeof key, value,
                            sizeof value);
    if (length == 0) break;
    if (!ini_key_matches(key, "Account")) continue;
    *found = true;
    AclRecord r;
    // The limit counts the two pseudo users too. Accounts beyond it, like lines that do not parse,
    // are left out without an error.
    if (list.size() < ACL_MAX_RECORDS && parse_account(value, &r)) list.push_back(r);
  }
  return list;
}

}  // namespace

// Levels rise from 1 for the two pseudo groups to 4 for administrator, and VltWbsoGetAccessRights
// compares them with a property's levels. The row with a null name ends the loops over the table
// and has to stay last.
const UserGroup USER_GROUPS[USER_GROUP_COUNT + 1] = {
    {"administrator", 1, 4, 4},        {"operator", 1, 3, 3},     {"user", 1, 2, 2},
    {LOGIN_IN_PROGRESS_USER, 0, 1, 1}, {ANONYMOUS_USER, 0, 1, 1}, {nullptr, 0, 0, 0},
};

const UserGroup *FindUserGroup(const char *name) {
  // Case matters here, unlike in VltWbsoGetAccessRights: Operator finds nothing, operator does.
  for (const UserGroup *g = USER_GROUPS; g->Name; g++)
    if (strcmp(g->Name, name) == 0) return g;
  return nullptr;
}

int IsSelectableGroup(const char *text) {
  const UserGroup *g = FindUserGroup(text);
  return g && g->Selectable ? 1 : 0;
}

void TrimTrailingSpaces(char *text) {
  size_t n = strlen(text);
  while (n > 0 && isspace(static_cast<unsigned char>(text[n - 1]))) text[--n] = '\0';
}

void AclRecordHash(const AclRecord &r, char output[ACL_HASH_SIZE]) {
  // Reading stops at the field's size, so a field filled to its last byte without a terminating
  // null is still read within bounds.
  auto field = [](const char *f, size_t size) { return std::string(f, strnlen(f, size)); };
  // The colons keep an empty field visible: a record for bob in group user without Extra is hashed
  // as bob:user:: followed by its password hash.
  std::string text = field(r.Name, sizeof r.Name) + ":" + field(r.Group, sizeof r.Group) + ":" +
                     field(r.Extra, sizeof r.Extra) + ":" +
                     field(r.PasswordHash, sizeof r.PasswordHash);
  MD5HexString(text.c_str(), output);
}

std::vector<AclRecord> acl_default_list(wscore::WBSOServer *server) {
  bool found = false;
  std::vector<AclRecord> list = ini_accounts(installed_ini_text(server), &found);
  // The built-in accounts stand in only when the ini text has no Account line. One line is enough
  // to suppress them, even if it was skipped as malformed, and the list may then hold just the
  // pseudo users.
  if (!found)
    for (const char *name : BUILT_IN_ACCOUNTS) list.push_back(acl_make_record(name, name, nullptr));
  return list;
}

// Callers serialise this through the locks, as GetDefaultUserGroups does. The extra record at the
// end stays zeroed, and its Size of 0 is what stops VltWbsoGetPasswordHash.
void acl_install(wscore::WBSOServer *server, const std::vector<AclRecord> &records) {
  // Built before the switch, so readers only ever see a whole list.
  auto *list = static_cast<AclRecord *>(wscore::VltWbsoCallocMemory(
      &server->PoolRoot, &server->PoolGroup, records.size() + 1, sizeof(AclRecord), TAG, __LINE__));
  memcpy(list, records.data(), records.size() * sizeof(AclRecord));
  void *old = server->UserList;
  server->UserList = list;
  // Freed only after the switch, when UserList no longer leads to it. Pointers taken from the old
  // list, password hashes included, end here.
  if (old) wscore::VltWbsoFreeMemory(old, TAG, __LINE__);
}

void GetDefaultUserGroups(wscore::WBSOServer *server) {
  // CS_SESSION is taken before CS_SERVER. Code that needs both has to keep this order, or two
  // threads could each wait for the other's lock.
  wscore::SectionLock sessions(wscore::CS_SESSION, TAG, __LINE__);
  wscore::SectionLock state(wscore::CS_SERVER, TAG, __LINE__);
  acl_install(server, acl_default_list(server));
}

// The pointer is good only until the next acl_install, which frees the list it replaces.
const AclRecord *VltWbsoUserList(wscore::WBSOServer *server) {
  return static_cast<const AclRecord *>(server->UserList);
}

const char *VltWbsoGetPasswordHash(wscore::WBSORequest *request, const char *user_name,
                                   char *session_group, size_t group_size) {
  if (!request || !session_group || group_size == 0) return nullptr;
  const char *name = user_name ? user_name : ANONYMOUS_USER;
  const char *hash = nullptr;
  // Names must match exactly, case included, and a null user name is looked up as anonymous.
  // Without a match the result is null and session_group is not written. The returned hash points
  // into the list and lives no longer than it.
  for (const AclRecord *r = VltWbsoUserList(request->Server); r && r->Size.get() != 0; r++) {
    if (strcmp(r->Name, name) != 0) continue;
    snprintf(session_group, group_size, "%s", r->Group);
    hash = r->PasswordHash;
    break;
  }
  if (wscore::DebugCategoryEnabled(wscore::DEBUG_SECURITY))
    wscore::DebugPrint("VltWbsoGetPasswordHash[%d]: '%s' group '%s'", request->Socket, name,
                       session_group);
  return hash;
}

}  // namespace wssvc
