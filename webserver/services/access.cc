/*
 * Answers what a request may do: whether its URL needs no login, which rights its group has on a
 * property, and whether its session is anonymous or an administrator's. The URL and rights checks
 * work from their arguments and fixed tables and take no lock. The session functions take
 * CS_SESSION first, find the session again through session_of, and use the pointer only while the
 * lock is held. User changes go through set_user, which updates the session and the request's copy
 * together, so that both name the same user.
 */
#include "webserver/services/access.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "webserver/core/debug.h"
#include "webserver/core/sections.h"
#include "webserver/services/acl.h"

namespace wssvc {

using namespace wscore;

namespace {

constexpr const char *TAG = "security";

constexpr const char *LOGIN_URLS[] = {
    "/proxy/registration",  "/proxy/registerwbsa", "/proxy/Unregisterwbsa", "/proxy/statusreport",
    "/proxy/loginresponse", "/proxy/version",      "/proxy/reconnect",      "/proxy/verify",
    "/proxy/lookuptag",     "/proxy/translatetag", "/activediscovery",      "/vltlogin.htm",
    "/vltlogin.jar",        "/webbum.gif",         "/webhead.gif",
};

bool begins_with(const char *url, const char *prefix, size_t length) {
  // A comparison over zero characters counts as equal, so without the length test an empty entry
  // would exempt every URL from login.
  return length > 0 && strncasecmp(url, prefix, length) == 0;
}

// The request's session, found again by its id: the record may have been reused since.
HttpSession *session_of(UserTokenRequest *r) {
  if (!r->HasSession) return nullptr;
  if (r->User.UserId == SHARED_SESSION_ID) return OpenSharedSession(r->Server, r->Number);
  return FindHttpSession(r->Server, r->Server->ServerId, r->User.UserId);
}

// The name doubles as the group, which works because the users set here have a group of the same
// name in USER_GROUPS. The caller holds CS_SESSION.
void set_user(UserTokenRequest *r, HttpSession *s, const char *name) {
  snprintf(s->Name, sizeof s->Name, "%s", name);
  snprintf(s->Group, sizeof s->Group, "%s", name);
  snprintf(r->SessionName, sizeof r->SessionName, "%s", name);
  snprintf(r->SessionGroup, sizeof r->SessionGroup, "%s", name);
}

}  // namespace

int VltWbsoIsLoginUrl(const char *url, const char *login_urls) {
  if (!url) return 0;
  for (const char *p : LOGIN_URLS)
    if (begins_with(url, p, strlen(p))) return 1;
  // For /a;;/b the lengths are 2, 0 and 2: the empty middle entry matches nothing, and the pointer
  // still moves on past its semicolon.
  for (const char *e = login_urls; e && *e;) {
    size_t n = strcspn(e, ";");
    if (begins_with(url, e, n)) return 1;
    e += n;
    if (*e == ';') e++;
  }
  return 0;
}

uint32_t VltWbsoGetAccessRights(const UserTokenRequest *r, const WBSOProperty *property) {
  uint32_t word = ACCESS_VALID;
  uint32_t read_level = property->ReadAccess, write_level = property->WriteAccess;
  const char *group = r->User.Group;
  // An empty or unknown group falls through with ACCESS_VALID alone. An operator has level 3, so a
  // property with ReadAccess 2 and WriteAccess 4 gives 0x80000001: read but not write.
  for (const UserGroup *g = USER_GROUPS; group[0] && g->Name; g++) {
    if (strlen(g->Name) != strlen(group) || strcasecmp(g->Name, group) != 0) continue;
    if (read_level != 0 && g->ReadLevel >= read_level) word |= ACCESS_READ;
    if (write_level != 0 && g->WriteLevel >= write_level) word |= ACCESS_WRITE;
    break;
  }
  if (DebugCategoryEnabled(DEBUG_SECURITY))
    DebugPrint("VltWbsoGetAccessRights[%d]: %s %08X\n", r->Number,
               property->Name ? property->Name : "", word);
  return word;
}

int IsAnonymousUser(UserTokenRequest *r) {
  SectionLock lock(CS_SESSION, TAG, __LINE__);
  HttpSession *s = session_of(r);
  return !s || strcmp(s->Name, ANONYMOUS) == 0;
}

int IsAdministratorGroup(UserTokenRequest *r) {
  SectionLock lock(CS_SESSION, TAG, __LINE__);
  HttpSession *s = session_of(r);
  return s && strcmp(s->Group, "administrator") == 0;
}

int SetLoginInProgress(UserTokenRequest *r) {
  SectionLock lock(CS_SESSION, TAG, __LINE__);
  HttpSession *s = session_of(r);
  // The test and the change happen under one lock, so of two requests racing on the same anonymous
  // session only one gets 1.
  if (!s || strcmp(s->Name, ANONYMOUS) != 0) return 0;
  set_user(r, s, LOGIN_IN_PROGRESS_USER);
  return 1;
}

void ResetSessionUser(UserTokenRequest *r) {
  SectionLock lock(CS_SESSION, TAG, __LINE__);
  HttpSession *s = session_of(r);
  if (!s) return;
  set_user(r, s, ANONYMOUS);
  // The slot is renamed only while it still belongs to this session, meaning the same user id and
  // the session's number as its current one. Otherwise another session's user would be turned
  // anonymous.
  if (SequenceSlot *slot = FindSequenceSlot(r->Server, s->Sequence, nullptr);
      slot && slot->UserId == s->UserId && slot->Current == s->Sequence)
    snprintf(slot->Name, sizeof slot->Name, "%s", ANONYMOUS);
}

}  // namespace wssvc
