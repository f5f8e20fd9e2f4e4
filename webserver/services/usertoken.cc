#include "webserver/services/usertoken.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "webserver/core/debug.h"
#include "webserver/core/sections.h"
#include "webserver/core/user_options.h"
#include "webserver/services/access.h"
#include "webserver/services/acl.h"
#include "webserver/services/cache.h"
#include "webserver/services/cookie.h"
#include "webserver/services/password.h"
#include "webserver/services/token.h"

namespace wssvc {

using namespace wscore;

namespace {

constexpr const char *TAG = "security";
constexpr char NO_COOKIE_LINE[] = "HTTP_VELTRA_WBEM_FLAGS: NoCookie";
constexpr char ADMINISTRATOR[] = "administrator";

template <typename... Args>
void trace(const char *format, Args... args) {
  if (DebugCategoryEnabled(DEBUG_SECURITY)) DebugPrint(format, args...);
}

void set_text(char *field, const char *text) { snprintf(field, SESSION_TEXT_SIZE, "%s", text); }

bool says_no_cookie(const char *all) {
  constexpr size_t n = sizeof NO_COOKIE_LINE - 1;
  for (const char *line = all; line && *line;) {
    if (strncasecmp(line, NO_COOKIE_LINE, n) == 0) return true;
    line = strchr(line, '\n');
    if (line) line++;
  }
  return false;
}

uint32_t loopback() { return htonl(INADDR_LOOPBACK); }

// The address tokens are computed with: the client's, or 127.0.0.1 while IpSecurity is off.
uint32_t token_address(const UserTokenRequest *r) {
  return (r->Server->Flags & OPT_IP_SECURITY_OFF) ? loopback() : r->ClientIp;
}

// A user's hash from the user list, null when the user is not in it. group (may be null) gets
// the user's group. The caller holds section 6.
const char *user_hash(UserTokenRequest *r, const char *name, char *group) {
  char scratch[SESSION_TEXT_SIZE];
  return VltWbsoGetPasswordHash(r->Request, name, group ? group : scratch, SESSION_TEXT_SIZE);
}

// The session's group from its user; a user that has left the user list leaves the session
// anonymous. Copied into the user record.
void refresh_group(UserTokenRequest *r, HttpSession *s) {
  if (!user_hash(r, s->Name, s->Group)) {
    set_text(s->Name, ANONYMOUS);
    set_text(s->Group, ANONYMOUS);
  }
  set_text(r->User.Group, s->Group);
}

struct Verdict {
  HttpSession *session = nullptr;  // the session the token proved, or the forwarded one
  int accepted = 0;
  uint32_t forwarded_sequence = 0;
};

// A 0003 cookie from a peer process of this host: a fresh session of the claimed user.
Verdict check_forwarded(UserTokenRequest *r, const SessionCookie &c, const char *claimed) {
  Verdict v;
  TokenArguments a{};
  a.RequestNumber = r->Number;
  a.Received = c.Token;
  a.CookieText = c.Text;
  const char *hash = user_hash(r, claimed, nullptr);
  a.ClaimedHash = hash;
  uint32_t sequence = 0;
  std::string digits(c.Token.substr(DIGEST_DIGITS, 8));
  bool number = digits.find_first_not_of("0123456789ABCDEFabcdef") == std::string::npos;
  if (number) sequence = static_cast<uint32_t>(strtoul(digits.c_str(), nullptr, 16));
  if (!IsOwnAddress(r->Server, r->ClientIp) || !hash || !number ||
      !AcceptSecurityToken(TOKEN_FORWARDED, a))
    return v;
  v.session = OpenHttpSession(r->Server, r->Number);
  if (!v.session) return v;
  v.session->Flags |= SESSION_FORWARDED;
  set_text(v.session->Name, claimed);
  v.accepted = 1;
  v.forwarded_sequence = sequence;
  return v;
}

// Types 0001, 0002 and 0004 against the session the cookie names and the chain it was issued.
Verdict check_session_token(UserTokenRequest *r, const SessionCookie &c) {
  Verdict v;
  HttpSession *s = FindHttpSession(r->Server, c.ServerId, c.UserId);
  if (!s || c.Token.empty()) return v;
  // An idle session falls back first, which frees its chain; a refused request must not keep
  // the session alive, so its last use changes only once the token is accepted.
  ExpireHttpSession(r->Server, s);
  char issued_to[SESSION_TEXT_SIZE];
  if (!IsValidSequence(r->Server, s->UserId, c.Sequence, issued_to)) return v;
  TokenArguments a{};
  a.RequestNumber = r->Number;
  a.ClientIp = token_address(r);
  a.ServerId = r->Server->ServerId;
  a.UserId = c.UserId;
  a.Sequence = c.Sequence;
  a.Received = c.Token;
  a.CookieText = c.Text;
  if (c.TokenType == TOKEN_LOGIN) {
    // A login proves the claimed user with that user's own hash; without a password there is
    // nothing to prove.
    if (!r->ClaimedUser) return v;
    a.ClaimedUser = r->ClaimedUser;
    a.ClaimedHash = user_hash(r, r->ClaimedUser, nullptr);
    if (!a.ClaimedHash || !*a.ClaimedHash) return v;
  }
  // A user who has left the user list proves nothing any more.
  a.BaseHash = user_hash(r, c.TokenType == TOKEN_PASSWORD ? s->Name : issued_to, nullptr);
  if (!a.BaseHash || !AcceptSecurityToken(c.TokenType, a)) return v;
  v.session = s;
  v.accepted = 1;
  if (c.TokenType == TOKEN_LOGIN) set_text(s->Name, r->ClaimedUser);
  return v;
}

// The request's HTTP_COOKIE with cookie in place of the session cookie it held, or added to it.
void request_cookie(UserTokenRequest *r, const std::string &cookie) {
  std::string header = r->Cookie ? r->Cookie : "";
  size_t at = FindSessionCookie(header);
  if (at != std::string::npos) {
    size_t end = header.find(';', at);
    header.replace(at, end == std::string::npos ? std::string::npos : end - at, cookie);
  } else if (r->Cookie) {
    header += "; " + cookie;
  } else {
    header = cookie;
  }
  if (header.size() < sizeof r->RequestCookie)
    snprintf(r->RequestCookie, sizeof r->RequestCookie, "%s", header.c_str());
}

// The [LoginUrls] text changes under section 2 when the ini files are read again.
int is_login_url(WBSOServer *server, const char *url) {
  SectionLock lock(CS_SERVER, TAG, __LINE__);
  return VltWbsoIsLoginUrl(url, server->LoginUrls);
}

}  // namespace

int IsOwnAddress(const WBSOServer *server, uint32_t client_ip) {
  if (client_ip == loopback()) return 1;
  const hostent *h = server->HostEntity;
  if (!h || h->h_addrtype != AF_INET || h->h_length != 4 || !h->h_addr_list) return 0;
  for (char **a = h->h_addr_list; *a; a++) {
    uint32_t ip;
    memcpy(&ip, *a, sizeof ip);
    if (ip == client_ip) return 1;
  }
  return 0;
}

int IsLocalAccess(const UserTokenRequest *r, int forwarded_cookie) {
  const WBSOServer *s = r->Server;
  return (s->Flags & OPT_LOCAL_SECURITY_ACCESS_ON) && (s->Port & PORT_MASK) == s->WBEMPort &&
         r->ClientIp == loopback() && !forwarded_cookie && !r->WbemHeaders;
}

int CookieExpiryDate(uint32_t now, char *output, int size) {
  int minutes = user_settings().UserExpirationMinutes.load();
  int64_t add = minutes != 0 ? int64_t{minutes} * 60
                             : int64_t{user_settings().UserExpirationDays.load()} * 86400;
  time_t when = static_cast<time_t>(int64_t{now} + add);
  struct tm tm {};
  if (!gmtime_r(&when, &tm)) return 0;
  // The English names whatever the locale: the date is part of the header's syntax.
  static const char *const DAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char *const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  int n = snprintf(output, static_cast<size_t>(size), "%s, %02d %s %04d %02d:%02d:%02d GMT",
                   DAYS[tm.tm_wday], tm.tm_mday, MONTHS[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour,
                   tm.tm_min, tm.tm_sec);
  return n > 0 && n < size;
}

int BuildResponseCookie(UserTokenRequest *r, const char *hash, char *output, int size) {
  std::string token = BaseToken(token_address(r), r->User.ServerId, r->User.UserId,
                                r->User.Sequence, hash ? hash : "");
  std::string cookie = FormatSessionCookie(r->User.ServerId, r->User.UserId, r->User.Sequence,
                                           r->Server->CookieType, token);
  int n = snprintf(output, static_cast<size_t>(size), "%s", cookie.c_str());
  return n > 0 && n < size ? n : 0;
}

int VltWbsoUpdateUserToken(UserTokenRequest *r) {
  WBSOServer *server = r->Server;
  r->HasSession = 0;
  r->User = RequestUser{};
  r->User.ServerId = server->ServerId;
  set_text(r->User.Group, ANONYMOUS);
  set_text(r->SessionName, ANONYMOUS);
  set_text(r->SessionGroup, ANONYMOUS);
  r->ResponseCookie[0] = '\0';
  r->RequestCookie[0] = '\0';

  SessionCookie c{};
  bool have = r->Cookie && ParseSessionCookie(r->Cookie, &c);
  bool shared = !have && says_no_cookie(r->AllHttp);
  bool forwarded = have && c.TokenType == TOKEN_FORWARDED;
  const char *claimed = r->ClaimedUser ? r->ClaimedUser : ANONYMOUS;
  // Without a session cookie a session is opened for certain: its id is drawn before section 6,
  // which every request takes, so that section never waits for the server state's section.
  uint32_t drawn = !have && !shared ? DrawSessionId(server) : SHARED_SESSION_ID;
  // The session user's hash for the response cookie, copied under section 6: the cookie's token
  // is digested after it. The user cache that a reused session leaves is purged after it too.
  char hash[ACL_HASH_SIZE] = "";
  uint32_t purge = USER_ID_UNUSED;

  Verdict v;
  {
    SectionLock lock(CS_SESSION, TAG, __LINE__);
    if (forwarded)
      v = check_forwarded(r, c, claimed);
    else if (have)
      v = check_session_token(r, c);
    if (have && !v.accepted) trace("VltWbsoUpdateUserToken[%d]: token rejected\n", r->Number);

    // A missing or refused token never reaches the session it names: the request goes on in a
    // session of its own.
    HttpSession *s = v.session;
    if (!s)
      s = shared ? OpenSharedSession(server, r->Number)
                 : OpenHttpSession(server, r->Number, drawn, &purge);
    uint32_t sequence = 0;
    if (s) {
      TouchHttpSession(server, s);
      r->HasSession = 1;
      r->User.UserId = s->UserId;
      if (!s->Name[0]) set_text(s->Name, ANONYMOUS);
      if (!s->Group[0]) set_text(s->Group, ANONYMOUS);
      refresh_group(r, s);
      if (v.accepted && c.TokenType == TOKEN_PASSWORD) {
        PasswordChange change{r->Server, r->Request, r->Number, s, r->AccountName, c.Token};
        r->User.Flags |= USER_PASSWORD_CHANGE_PENDING;
        if (ChangeAccountPassword(change)) r->User.Flags &= ~USER_PASSWORD_CHANGE_PENDING;
      }
      if (v.accepted && forwarded)
        sequence = SetSequenceNumber(server, s, c.Sequence, v.forwarded_sequence);
      else if (v.accepted && c.Sequence != 0 && strncasecmp(r->User.Group, ANONYMOUS, 9) == 0 &&
               is_login_url(server, r->Url))
        sequence = c.Sequence;
      else
        sequence = GetSequenceNumber(server, s, v.accepted ? c.Sequence : 0);
      bool local = IsLocalAccess(r, forwarded);
      if (local) set_text(s->Name, ADMINISTRATOR);
      s->Sequence = sequence;
      r->User.Sequence = sequence;
      set_text(r->SessionName, s->Name);
      refresh_group(r, s);
      if (local)
        trace("VltWbsoUpdateUserToken[%d]: local administrator, '%s'\n", r->Number, s->Group);
      if (const char *h = user_hash(r, s->Name, nullptr)) snprintf(hash, sizeof hash, "%s", h);
      set_text(r->SessionGroup, s->Group);
    }
  }
  if (purge != USER_ID_UNUSED) PurgeUserCache(server, purge);

  char cookie[COOKIE_PROVEN_LENGTH + 12];  // a 0001 cookie is 68 characters
  char date[40];
  if (BuildResponseCookie(r, hash, cookie, sizeof cookie) &&
      CookieExpiryDate(session_now(), date, sizeof date)) {
    snprintf(r->ResponseCookie, sizeof r->ResponseCookie, "%s; expires=%s; path=/", cookie, date);
    if (!shared && (!have || !v.accepted)) request_cookie(r, cookie);
  }
  return v.accepted;
}

}  // namespace wssvc
