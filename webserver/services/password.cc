#include "webserver/services/password.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "webserver/core/debug.h"
#include "webserver/core/sections.h"
#include "webserver/services/acl.h"
#include "webserver/services/cookie.h"
#include "webserver/services/token.h"

namespace wssvc {

using namespace wscore;

namespace {

constexpr const char *TAG = "security";

template <typename... Args>
void trace(const char *format, Args... args) {
  if (DebugCategoryEnabled(DEBUG_SECURITY)) DebugPrint(format, args...);
}

// Gives every record named account the hash, or its own one from hashes (in list order) when
// hashes holds them; the number of records changed. Without hashes, their old ones are kept in
// previous. The list is changed in place: its readers hold section 6, which our caller holds,
// and its writer holds 2.
int set_account_hash(WBSOServer *server, const char *account, const char *hash,
                     std::vector<std::string> *previous, const std::vector<std::string> *hashes) {
  SectionLock lock(CS_SERVER, TAG, __LINE__);
  auto *list = const_cast<AclRecord *>(VltWbsoUserList(server));
  int changed = 0;
  for (AclRecord *u = list; u && u->Size.get() != 0; u++) {
    if (strlen(u->Name) != strlen(account) || strcasecmp(u->Name, account) != 0) continue;
    if (previous) previous->emplace_back(u->PasswordHash, strnlen(u->PasswordHash, ACL_HASH_SIZE));
    const char *given = hashes ? (static_cast<size_t>(changed) < hashes->size()
                                      ? (*hashes)[static_cast<size_t>(changed)].c_str()
                                      : nullptr)
                               : hash;
    if (given) {
      snprintf(u->PasswordHash, sizeof u->PasswordHash, "%s", given);
      AclRecordHash(*u, u->RecordHash);
    }
    changed++;
  }
  return changed;
}

}  // namespace

int ChangeAccountPassword(const PasswordChange &p) {
  HttpSession *s = p.Session;
  if (strcmp(s->Group, "administrator") != 0) {
    trace("VltWbsoUpdateUserToken[%d]: !administrator, '%s'\n", p.Number, s->Group);
    return 0;
  }
  char group[SESSION_TEXT_SIZE];
  const char *own = VltWbsoGetPasswordHash(p.Request, s->Name, group, sizeof group);
  std::string_view tail = p.Token.size() > DIGEST_DIGITS ? p.Token.substr(DIGEST_DIGITS) : "";
  if (!own || !PasswordChangeChecksum(own, tail)) {
    trace("VltWbsoUpdateUserToken[%d]: invalid password\n", p.Number);
    return 0;
  }
  if (!p.AccountName) return 0;
  char hash[DIGEST_SIZE];
  snprintf(hash, sizeof hash, "%.*s", static_cast<int>(DIGEST_DIGITS), tail.data());
  if (!UnscramblePasswordHash(hash, own)) {
    trace("VltWbsoUpdateUserToken[%d]: invalid password\n", p.Number);
    return 0;
  }
  std::vector<std::string> previous;
  if (set_account_hash(p.Server, p.AccountName, hash, &previous, nullptr) == 0) {
    trace("VltWbsoUpdateUserToken[%d]: no account '%s'\n", p.Number, p.AccountName);
    return 0;
  }
  if (WriteACL(p.Server) != 0) {
    // The file keeps the old password (a full disk, say): so does the running server, and the
    // change is refused rather than lost at the next start.
    (void)set_account_hash(p.Server, p.AccountName, nullptr, nullptr, &previous);
    trace("VltWbsoUpdateUserToken[%d]: password not saved, '%s'\n", p.Number, p.AccountName);
    return 0;
  }
  trace("VltWbsoUpdateUserToken[%d]: password changed, '%s'\n", p.Number, p.AccountName);
  return 1;
}

}  // namespace wssvc
