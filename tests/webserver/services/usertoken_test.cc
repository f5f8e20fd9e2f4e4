/*
 * Requests go through VltWbsoUpdateUserToken as a browser would send them, and the returned group,
 * cookie and session are compared with what the token rules should give. The Auth fixture writes
 * an account file into a temporary root, loads it into a test server and replaces the session
 * clock with one the tests move by hand. Its helpers turn a cookie and headers into an Answer,
 * whose cookie is the input of the next request, so order matters wherever a cookie is passed on.
 * Sessions live in the server, so earlier requests in a test shape later answers.
 */
#include "webserver/services/usertoken.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "tests/webserver/services/support.h"
#include "tests/webserver/services/token_support.h"
#include "webserver/core/connection.h"
#include "webserver/core/user_options.h"
#include "webserver/services/access.h"
#include "webserver/services/acl.h"
#include "webserver/services/token.h"

namespace {

using namespace wssvc;

using wssvctest::md5;

const std::string ADMIN_HASH = md5("administrator:secret");
const std::string OPERATOR_HASH = md5("operator:opsecret");
const uint32_t LOCAL = wssvctest::LOOPBACK_IP;
// inet_addr returns network byte order, the form h_addr_list needs. The fixture lists this address
// in HostEntity, which is how the server knows it as its own.
const uint32_t OWN = inet_addr("10.9.8.7");
const uint32_t FOREIGN = wssvctest::FOREIGN_IP;
constexpr uint32_t SERVER_ID = 0x1A2B3C4D;

uint32_t fake_now = 1'800'000'000;
uint32_t fake_clock() { return fake_now; }

struct User {
  const char *name;
  const char *group;
  std::string hash;
};

// Writes the signature and then one fixed-size record per user, with no count or separator between
// them. The assertion returns from this function alone, so a failed open marks the test as failed
// but the caller goes on.
void write_acl(const std::string &path, const std::vector<User> &users) {
  std::string bytes(ACL_SIGNATURE, ACL_SIGNATURE_SIZE);
  for (const User &u : users) {
    AclRecord r{};
    r.Size.set(ACL_RECORD_SIZE);
    snprintf(r.Name, sizeof r.Name, "%s", u.name);
    snprintf(r.Group, sizeof r.Group, "%s", u.group);
    snprintf(r.PasswordHash, sizeof r.PasswordHash, "%s", u.hash.c_str());
    AclRecordHash(r, r.RecordHash);
    bytes.append(reinterpret_cast<const char *>(&r), sizeof r);
  }
  FILE *f = fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

// The fields of a cookie text, for building the tokens a browser page builds.
struct Cookie {
  // The offsets used below: 0 the name and equals sign (12 characters), 12 the server id (8 hex
  // digits), 20 the user id (4), 24 the sequence (8), 32 the type (4), 36 the base token (32),
  // which makes 68. Login and password change tokens run longer.
  std::string text;  // "Veltra-WBSD=..." without attributes
  uint32_t user_id() const { return std::stoul(text.substr(20, 4), nullptr, 16); }
  uint32_t sequence() const { return std::stoul(text.substr(24, 8), nullptr, 16); }
  std::string base() const { return text.substr(36, 32); }
  // The same fields as type, with token.
  std::string as(const char *type, const std::string &token) const {
    return text.substr(0, 32) + type + token;
  }
};

// What one request came back with.
struct Answer {
  int accepted;
  Cookie cookie;
  std::string set_cookie;
  std::string group;
  std::string session;
  std::string request_cookie;
  uint32_t flags;
  int has_session;
};

class Auth : public ::testing::Test {
 protected:
  Auth() : server_(tr_.root() + "/wbem") {
    fake_now = 1'800'000'000;
    set_session_clock(fake_clock);
    sbxtest::mkdirs(tr_.root() + "/wbem");
    // The file has to exist before VltWbsoReadACL loads it at the end of the constructor. The
    // first two records carry no password; sessions take their names as the group before and
    // during a login.
    write_acl(tr_.root() + "/wbem/VLTWBSD.ACL",
              {{"anonymous", "anonymous", ""},
               {"login in progress...", "login in progress...", ""},
               {"administrator", "administrator", ADMIN_HASH},
               {"operator", "operator", OPERATOR_HASH}});
    s()->ServerId = SERVER_ID;
    s()->LastUser = 1;
    s()->WBEMPort = 2301;
    s()->Port = 2301;
    s()->CookieType = 1;
    // A hostent address list holds pointers to raw 4-byte addresses and ends with a null pointer.
    // The server refers to own_ by pointer, so both are members.
    own_list_[0] = reinterpret_cast<char *>(const_cast<uint32_t *>(&OWN));
    own_list_[1] = nullptr;
    own_.h_addrtype = AF_INET;
    own_.h_length = 4;
    own_.h_addr_list = own_list_;
    s()->HostEntity = &own_;
    request_.Server = s();
    request_.Socket = 11;
    VltWbsoReadACL(s());
  }
  // The clock and UserExpirationMinutes are kept outside the fixture, so a value left behind would
  // reach the next test in the same process.
  ~Auth() override {
    VltWbsoClearSessions(s());
    set_session_clock(nullptr);
    wscore::user_settings().UserExpirationMinutes = 0;
  }
  wscore::WBSOServer *s() { return server_.get(); }

  // Builds a request that borrows its strings: the cookie, url and header texts must outlive the
  // call that runs it. all_http may be empty but not null, as its first character is read to work
  // out WbemHeaders.
  UserTokenRequest make(const std::string &cookie, uint32_t from, const char *claimed = nullptr,
                        const char *url = "/index.htm", const char *account = nullptr,
                        const char *all_http = "", bool has_header = true) {
    UserTokenRequest r{};
    r.Server = s();
    r.Request = &request_;
    r.Number = 11;
    r.ClientIp = from;
    r.Url = url;
    r.Cookie = has_header ? cookie.c_str() : nullptr;
    r.AllHttp = all_http;
    r.ClaimedUser = claimed;
    r.AccountName = account;
    r.WbemHeaders = claimed || account || *all_http;
    return r;
  }
  // Works on the given request and touches no fixture member, so threads may call it side by side
  // on requests of their own.
  static Answer run(UserTokenRequest &r) {
    Answer a{};
    a.accepted = VltWbsoUpdateUserToken(&r);
    a.set_cookie = r.ResponseCookie;
    a.cookie.text = a.set_cookie.substr(0, a.set_cookie.find(';'));
    a.group = r.User.Group;
    a.session = r.SessionName;
    a.request_cookie = r.RequestCookie;
    a.flags = r.User.Flags;
    a.has_session = r.HasSession;
    return a;
  }
  // Runs one request and keeps a copy in last_ for the calls that act on a request's session. That
  // shared write is why the threaded test uses make and run instead.
  Answer send(const std::string &cookie, uint32_t from, const char *claimed = nullptr,
              const char *url = "/index.htm", const char *account = nullptr,
              const char *all_http = "", bool has_header = true) {
    UserTokenRequest r = make(cookie, from, claimed, url, account, all_http, has_header);
    Answer a = run(r);
    last_ = r;
    return a;
  }
  Answer fresh(uint32_t from) { return send("", from, nullptr, "/index.htm", nullptr, "", false); }
  // The browser side of a login: the base token of the cookie it holds, then the proof.
  std::string login_cookie(const Cookie &c, const char *user, const std::string &hash) {
    // The head is the 68-character cookie with type 0002. The proof is the md5 of head, user name
    // and password hash, so it is tied to this sequence number and user, and the whole text is 100
    // characters long.
    std::string head = c.as("0002", c.base());
    return head + md5(head + user + hash);
  }
  // Takes two requests: one without a cookie to get an anonymous session, then the proof built on
  // that cookie, with the user name also claimed in a header.
  Answer log_in(uint32_t from, const char *user, const std::string &hash) {
    Cookie c = fresh(from).cookie;
    return send(login_cookie(c, user, hash), from, user);
  }

  // Members are built in the order declared, and server_ takes its path from tr_, so tr_ has to
  // stay ahead of it.
  sbxtest::TempRoot tr_;
  wssvctest::TestServer server_;
  hostent own_{};
  char *own_list_[2];
  UserTokenRequest last_{};
  wscore::WBSORequest request_{};
};

TEST_F(Auth, AFirstRequestGetsAnAnonymousSessionAndItsCookie) {
  Answer a = fresh(LOCAL);
  EXPECT_EQ(a.accepted, 0);
  EXPECT_EQ(a.group, "anonymous");
  ASSERT_EQ(a.cookie.text.size(), 68u);
  EXPECT_EQ(a.cookie.text.substr(0, 20), "Veltra-WBSD=1A2B3C4D");
  EXPECT_EQ(a.cookie.text.substr(32, 4), "0001");
  char digits[9];
  snprintf(digits, sizeof digits, "%08X", a.cookie.sequence());
  EXPECT_EQ(a.cookie.base(),
            md5("Veltra-WBSD=1A2B3C4D" + a.cookie.text.substr(20, 4) + digits + "0100007F"));
  // Expiry: now plus UserExpirationDays (30) in the cookie date format, then the path.
  time_t when = fake_now + 30 * 86400;
  char date[64];
  strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", gmtime(&when));
  EXPECT_EQ(a.set_cookie, a.cookie.text + "; expires=" + date + "; path=/");
  // The extension sees the new session on this very request.
  EXPECT_EQ(a.request_cookie, a.cookie.text);
  Answer b = send("lang=eng", LOCAL);
  EXPECT_EQ(b.request_cookie, "lang=eng; " + b.cookie.text);
  EXPECT_NE(b.cookie.user_id(), a.cookie.user_id());  // every cookieless request: a new session
}

TEST_F(Auth, ExpiryInMinutesWinsOverDays) {
  wscore::user_settings().UserExpirationMinutes = 5;
  Answer a = fresh(LOCAL);
  time_t when = fake_now + 300;
  char date[64];
  strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", gmtime(&when));
  EXPECT_NE(a.set_cookie.find(std::string("; expires=") + date + "; path=/"), std::string::npos);
}

// One request with a token of a type, a claimed user, a sequence state and a source address,
// against an operator's session made from the row's issuing address.
enum class Seq { CURRENT, PREVIOUS, OLDER, ZERO };
enum class Session { SAME, NEW };

// type is the number in the cookie's type field: 1 a session, 2 a login, 3 a forwarded login, 4 a
// password change. proof_hash is used by types 2 and 3 only.
struct Row {
  const char *what;
  int type;
  const char *claimed;     // the "Veltra-WBEM-UserName" header, null for none
  const char *proof_hash;  // whose hash a login or forwarded proof is made with
  Seq seq;
  uint32_t issued_to;  // the address the session's cookies were issued for
  uint32_t from;       // the address the request comes from
  const char *group;
  Session session;
};

// Gives the stored hash for the two known accounts and a hash that no account has for another
// name, so an unknown user still comes with a well-formed proof. Null gives an empty text, which
// the type 3 case passes on as a null pointer.
std::string hash_of(const char *who) {
  if (!who) return "";
  if (!strcmp(who, "administrator")) return ADMIN_HASH;
  if (!strcmp(who, "operator")) return OPERATOR_HASH;
  return md5(std::string(who) + ":guess");
}

// Runs each row against a newly made operator session. The rows show that the current and the
// previous sequence are accepted and an older one is not, that a session token is tied to the
// address it was issued for, and that a forwarded one counts from loopback or the server's own
// address.
TEST_F(Auth, TokenCases) {
  const Row rows[] = {
      {"session token", 1, nullptr, nullptr, Seq::CURRENT, LOCAL, LOCAL, "operator", Session::SAME},
      {"parallel request", 1, nullptr, nullptr, Seq::PREVIOUS, LOCAL, LOCAL, "operator",
       Session::SAME},
      {"stale number", 1, nullptr, nullptr, Seq::OLDER, LOCAL, LOCAL, "anonymous", Session::NEW},
      {"claim ignored", 1, "administrator", nullptr, Seq::CURRENT, LOCAL, LOCAL, "operator",
       Session::SAME},
      {"own address", 1, nullptr, nullptr, Seq::CURRENT, OWN, OWN, "operator", Session::SAME},
      {"foreign client", 1, nullptr, nullptr, Seq::CURRENT, FOREIGN, FOREIGN, "operator",
       Session::SAME},
      {"copied cookie", 1, nullptr, nullptr, Seq::CURRENT, LOCAL, FOREIGN, "anonymous",
       Session::NEW},
      {"login", 2, "administrator", "administrator", Seq::CURRENT, FOREIGN, FOREIGN,
       "administrator", Session::SAME},
      {"login, previous", 2, "administrator", "administrator", Seq::PREVIOUS, OWN, OWN,
       "administrator", Session::SAME},
      {"login, wrong password", 2, "administrator", "operator", Seq::CURRENT, LOCAL, LOCAL,
       "anonymous", Session::NEW},
      {"login without header", 2, nullptr, "administrator", Seq::CURRENT, LOCAL, LOCAL, "anonymous",
       Session::NEW},
      {"login, stale number", 2, "administrator", "administrator", Seq::OLDER, LOCAL, LOCAL,
       "anonymous", Session::NEW},
      {"login, unknown user", 2, "nobody", "nobody", Seq::CURRENT, LOCAL, LOCAL, "anonymous",
       Session::NEW},
      {"forwarded, loopback", 3, "administrator", "administrator", Seq::CURRENT, LOCAL, LOCAL,
       "administrator", Session::NEW},
      {"forwarded, own address", 3, "administrator", "administrator", Seq::OLDER, OWN, OWN,
       "administrator", Session::NEW},
      {"forwarded, foreign", 3, "administrator", "administrator", Seq::CURRENT, FOREIGN, FOREIGN,
       "anonymous", Session::NEW},
      {"forwarded, wrong hash", 3, "administrator", "operator", Seq::CURRENT, LOCAL, LOCAL,
       "anonymous", Session::NEW},
      {"forwarded, unknown user", 3, "nobody", "nobody", Seq::CURRENT, LOCAL, LOCAL, "anonymous",
       Session::NEW},
      {"forwarded, no header", 3, nullptr, nullptr, Seq::CURRENT, LOCAL, LOCAL, "anonymous",
       Session::NEW},
      {"password change", 4, nullptr, nullptr, Seq::CURRENT, LOCAL, LOCAL, "operator",
       Session::SAME},
      {"password change, claim", 4, "administrator", nullptr, Seq::CURRENT, LOCAL, LOCAL,
       "operator", Session::SAME},
      {"password change, stale", 4, nullptr, nullptr, Seq::OLDER, LOCAL, LOCAL, "anonymous",
       Session::NEW},
      {"sequence 0", 1, nullptr, nullptr, Seq::ZERO, LOCAL, LOCAL, "anonymous", Session::NEW},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.what);
    VltWbsoClearSessions(s());
    Answer in = log_in(row.issued_to, "operator", OPERATOR_HASH);
    ASSERT_EQ(in.group, "operator");
    // Three cookies of one chain: the login's, the answer to it, and the answer to that. Once the
    // third is issued the first is two steps behind, which is what OLDER means.
    Cookie older = in.cookie;
    Cookie previous = send(older.text, row.issued_to).cookie;
    Cookie current = send(previous.text, row.issued_to).cookie;
    // ZERO falls through to older here, then gets its own text built from the current cookie.
    Cookie pick = row.seq == Seq::CURRENT ? current : row.seq == Seq::PREVIOUS ? previous : older;
    if (row.seq == Seq::ZERO)
      pick.text = current.text.substr(0, 24) + "00000000" + current.text.substr(32);
    std::string text;
    switch (row.type) {
      case 1:
        text = pick.text;
        break;
      case 2: {
        // An honest login page: the base token of the chain, the proof with proof_hash.
        std::string head = pick.as("0002", pick.base());
        // A row without a claimed user still makes its proof for the administrator, so "login
        // without header" has a correct proof and fails only for the absent header.
        text = head +
               md5(head + (row.claimed ? row.claimed : "administrator") + hash_of(row.proof_hash));
        break;
      }
      case 3: {
        std::string h = hash_of(row.proof_hash);
        text = RetokenForwardedCookie(pick.text.c_str(), h.empty() ? nullptr : h.c_str(), 0x77, 0,
                                      &s()->PoolRoot, &s()->PoolGroup);
        break;
      }
      case 4:
        // A real change carries a 32-character scrambled hash and 8 checksum digits in these 40
        // places. Here they are filler and send names no account, so the row tests the session
        // check and the flag stays pending.
        text = pick.as("0004", pick.base() + std::string(40, '0'));
        break;
    }
    Answer a = send(text, row.from, row.claimed);
    EXPECT_EQ(a.group, row.group);
    EXPECT_EQ(a.session, row.group);
    if (row.session == Session::SAME) {
      EXPECT_EQ(a.cookie.user_id(), current.user_id());
      EXPECT_EQ(a.accepted, 1);
    } else {
      EXPECT_NE(a.cookie.user_id(), current.user_id());
      // The named session is left as it was: its current cookie still works as the operator.
      if (row.from == row.issued_to && row.seq != Seq::CURRENT && row.type != 3) {
        // Reached by the four rows that send a stale or zero sequence from the issuing address:
        // the stale session token, login and password change, and sequence 0.
        Answer back = send(current.text, row.issued_to);
        EXPECT_EQ(back.group, "operator");
        EXPECT_EQ(back.cookie.user_id(), current.user_id());
      }
    }
    if (row.type == 4 && row.session == Session::SAME) {
      EXPECT_EQ(a.flags & USER_PASSWORD_CHANGE_PENDING, USER_PASSWORD_CHANGE_PENDING);
    }
  }
}

TEST_F(Auth, ForgeriesStayAnonymousAndLeaveTheNamedSessionAlone) {
  Answer victim = log_in(FOREIGN, "administrator", ADMIN_HASH);
  ASSERT_EQ(victim.group, "administrator");
  // A fresh anonymous cookie and a claimed administrator.
  Cookie mine = fresh(LOCAL).cookie;
  Answer a = send(mine.text, LOCAL, "administrator");
  EXPECT_EQ(a.group, "anonymous");
  EXPECT_EQ(a.session, "anonymous");
  // The victim's user id with one's own sequence and a token made with the empty hash.
  Cookie own = a.cookie;
  char fields[64];
  snprintf(fields, sizeof fields, "Veltra-WBSD=%08X%04X%08X0001", SERVER_ID,
           victim.cookie.user_id(), own.sequence());
  // The token is a real digest of the forged fields, made without ADMIN_HASH, so the text is well
  // formed and has to fail on its proof.
  std::string forged =
      fields + BaseToken(LOCAL, SERVER_ID, victim.cookie.user_id(), own.sequence(), "");
  Answer b = send(forged, LOCAL, "administrator");
  EXPECT_EQ(b.group, "anonymous");
  EXPECT_NE(b.cookie.user_id(), victim.cookie.user_id());
  EXPECT_NE(b.request_cookie.find(b.cookie.text), std::string::npos);  // never the victim's
  // Sequence 0 with a junk token.
  snprintf(fields, sizeof fields, "Veltra-WBSD=%08X%04X000000000001", SERVER_ID,
           victim.cookie.user_id());
  Answer c = send(fields + std::string(32, 'A'), LOCAL);
  EXPECT_EQ(c.group, "anonymous");
  EXPECT_NE(c.cookie.user_id(), victim.cookie.user_id());
  // The victim's session goes on untouched.
  Answer v = send(victim.cookie.text, FOREIGN);
  EXPECT_EQ(v.group, "administrator");
  EXPECT_EQ(v.cookie.user_id(), victim.cookie.user_id());
}

TEST_F(Auth, AnIdleLoginFallsBackToAnonymousAfter900Seconds) {
  Answer in = log_in(LOCAL, "operator", OPERATOR_HASH);
  // Exactly 900 seconds of silence are still allowed; the next step waits 901 seconds after that
  // request and falls outside.
  fake_now += 900;
  Answer still = send(in.cookie.text, LOCAL);
  EXPECT_EQ(still.group, "operator");
  fake_now += 901;
  Answer late = send(still.cookie.text, LOCAL);
  EXPECT_EQ(late.group, "anonymous");
  EXPECT_EQ(late.accepted, 0);
}

TEST_F(Auth, AFullTableOfActiveLoginsServesTheRequestWithoutASession) {
  Answer keep = log_in(LOCAL, "operator", OPERATOR_HASH);
  // Starts at 1 because keep already holds a place. Each log_in turns its anonymous session into a
  // login, so the loop leaves SESSION_MAX logged-in sessions and no anonymous one to give up.
  for (uint32_t i = 1; i < SESSION_MAX; i++)
    ASSERT_EQ(log_in(LOCAL, "operator", OPERATOR_HASH).group, "operator");
  Answer a = fresh(LOCAL);
  EXPECT_EQ(a.has_session, 0);
  EXPECT_EQ(a.group, "anonymous");
  ASSERT_EQ(a.cookie.text.size(), 68u);
  // The logged-in sessions are all still there.
  EXPECT_EQ(send(keep.cookie.text, LOCAL).group, "operator");
  fake_now += SESSION_IDLE_SECONDS + 1;
  EXPECT_EQ(fresh(LOCAL).has_session, 1);  // now an idle one may go
}

TEST_F(Auth, ANewcomerAtTheLimitTakesTheOldestAnonymousSessionAndItsCacheGoes) {
  Answer first = fresh(LOCAL);
  // Together with first this makes SESSION_MAX anonymous sessions. The fake clock stands still
  // meanwhile, so time cannot tell them apart and the order of creation has to decide which is
  // oldest.
  for (uint32_t i = 1; i < SESSION_MAX; i++) ASSERT_EQ(fresh(LOCAL).has_session, 1);
  char cache[64];
  snprintf(cache, sizeof cache, "wbem/cache/USER%04X", first.cookie.user_id());
  tr_.write(std::string(cache) + "/page.htm", "x");
  Answer newcomer = fresh(LOCAL);
  EXPECT_EQ(newcomer.has_session, 1);
  EXPECT_NE(newcomer.cookie.user_id(), first.cookie.user_id());
  EXPECT_FALSE(sbxtest::file_exists(tr_.root() + "/" + cache));
  // The first browser's cookie names no session any more: it gets one of its own.
  Answer back = send(first.cookie.text, LOCAL);
  EXPECT_EQ(back.accepted, 0);
  EXPECT_EQ(back.has_session, 1);
  EXPECT_NE(back.cookie.user_id(), first.cookie.user_id());
  EXPECT_NE(back.cookie.user_id(), newcomer.cookie.user_id());
}

TEST_F(Auth, NoCookieRequestsShareOneSessionAndKeepTheirCookieHeader) {
  const char *flag = "HTTP_VELTRA_WBEM_FLAGS: nocookie\nHTTP_HOST: x\n";
  Answer a = send("", LOCAL, nullptr, "/x", nullptr, flag, false);
  Answer b = send("", LOCAL, nullptr, "/x", nullptr, flag, false);
  EXPECT_EQ(a.cookie.user_id(), 0u);
  EXPECT_EQ(b.cookie.user_id(), 0u);
  EXPECT_EQ(a.request_cookie, "");
  // Its cookie cannot name that session: it leads to a session of its own.
  EXPECT_NE(send(b.cookie.text, LOCAL).cookie.user_id(), 0u);
}

TEST_F(Auth, ALoginExemptUrlKeepsAnAnonymousSequence) {
  Cookie c = fresh(LOCAL).cookie;
  Answer a = send(c.text, LOCAL, nullptr, "/WebHead.gif");
  EXPECT_EQ(a.accepted, 1);
  // The sequence stands still, so c remains the current cookie and can be sent again below.
  EXPECT_EQ(a.cookie.sequence(), c.sequence());
  Answer b = send(c.text, LOCAL, nullptr, "/index.htm");
  EXPECT_NE(b.cookie.sequence(), c.sequence());
}

TEST_F(Auth, APasswordChangeWorksOnlyForTheAdministratorGroup) {
  std::string wanted = md5("operator:changed");
  // Builds the type 4 token: the base token, the new hash scrambled with the sender's own password
  // hash, then the first 8 digits of the md5 of key and scrambled text. That is 32 + 32 + 8 = 72
  // characters after the type.
  auto change_token = [&](const Cookie &c, const std::string &key) {
    std::string scrambled = wanted;
    // The unscrambling function is used to scramble, which relies on a second pass with the same
    // key giving the text back. It rewrites the string in place, hence the copy of wanted.
    EXPECT_TRUE(UnscramblePasswordHash(scrambled.data(), key.c_str()));
    std::string check = md5(key + scrambled).substr(0, 8);
    return c.as("0004", c.base() + scrambled + check);
  };
  // An operator asking: the flag stays set and nothing changes.
  Answer op = log_in(LOCAL, "operator", OPERATOR_HASH);
  Answer refused = send(change_token(op.cookie, OPERATOR_HASH), LOCAL, nullptr, "/x", "operator");
  EXPECT_EQ(refused.flags & USER_PASSWORD_CHANGE_PENDING, USER_PASSWORD_CHANGE_PENDING);
  EXPECT_EQ(log_in(LOCAL, "operator", OPERATOR_HASH).group, "operator");
  // The administrator with a bad checksum: refused too.
  Answer admin = log_in(LOCAL, "administrator", ADMIN_HASH);
  std::string bad = change_token(admin.cookie, ADMIN_HASH);
  // Changes one checksum digit and leaves the rest intact: a final 0 becomes 1, another digit
  // becomes 0.
  bad.back() = bad.back() == '0' ? '1' : '0';
  Answer wrong = send(bad, LOCAL, nullptr, "/x", "OPERATOR");
  EXPECT_EQ(wrong.flags & USER_PASSWORD_CHANGE_PENDING, USER_PASSWORD_CHANGE_PENDING);
  // The administrator with a good one: the account (named in any case) changes, on disk too.
  Answer done = send(change_token(wrong.cookie, ADMIN_HASH), LOCAL, nullptr, "/x", "OPERATOR");
  // This token was built on wrong.cookie, since the refused attempt kept the session and handed
  // out a next cookie.
  EXPECT_EQ(done.accepted, 1);
  EXPECT_EQ(done.flags & USER_PASSWORD_CHANGE_PENDING, 0u);
  EXPECT_EQ(done.group, "administrator");
  EXPECT_EQ(log_in(LOCAL, "operator", OPERATOR_HASH).group, "anonymous");
  EXPECT_EQ(log_in(LOCAL, "operator", wanted).group, "operator");
  VltWbsoReadACL(s());  // the file holds the new hash
  EXPECT_EQ(log_in(LOCAL, "operator", wanted).group, "operator");
}

// A change the user file cannot take (a full disk, say; here its temporary file cannot be
// made) is refused: the file and the running server keep the old password alike.
TEST_F(Auth, APasswordChangeTheFileCannotTakeIsRefusedAndChangesNothing) {
  std::string wanted = md5("operator:changed");
  std::string acl = tr_.root() + "/wbem/VLTWBSD.ACL";
  std::string before = sbxtest::read_file(acl);
  // A directory under the temporary file's name keeps a file of that name from being created, even
  // when the tests run as root.
  sbxtest::mkdirs(acl + ".tmp");
  Answer admin = log_in(LOCAL, "administrator", ADMIN_HASH);
  std::string scrambled = wanted;
  // The scrambled hash depends only on wanted and the key, so the second attempt reuses it. The
  // token around it has to be rebuilt, because base token and sequence belong to one login.
  ASSERT_TRUE(UnscramblePasswordHash(scrambled.data(), ADMIN_HASH.c_str()));
  std::string token = admin.cookie.as(
      "0004", admin.cookie.base() + scrambled + md5(ADMIN_HASH + scrambled).substr(0, 8));
  Answer refused = send(token, LOCAL, nullptr, "/x", "operator");
  EXPECT_EQ(refused.flags & USER_PASSWORD_CHANGE_PENDING, USER_PASSWORD_CHANGE_PENDING);
  EXPECT_EQ(sbxtest::read_file(acl), before);
  EXPECT_EQ(log_in(LOCAL, "operator", OPERATOR_HASH).group, "operator");
  EXPECT_EQ(log_in(LOCAL, "operator", wanted).group, "anonymous");

  // Once the file can be written the same change goes through.
  rmdir((acl + ".tmp").c_str());
  admin = log_in(LOCAL, "administrator", ADMIN_HASH);
  token = admin.cookie.as(
      "0004", admin.cookie.base() + scrambled + md5(ADMIN_HASH + scrambled).substr(0, 8));
  Answer done = send(token, LOCAL, nullptr, "/x", "operator");
  EXPECT_EQ(done.flags & USER_PASSWORD_CHANGE_PENDING, 0u);
  EXPECT_NE(sbxtest::read_file(acl), before);
  EXPECT_EQ(log_in(LOCAL, "operator", wanted).group, "operator");
}

TEST_F(Auth, TheLocalAdministratorRuleTakesOnlyPlainLoopbackRequests) {
  // The fixture has Port and WBEMPort both at 2301. The first request meets the rule; the later
  // ones each break one condition: the address, a claimed user, the port, the option itself.
  s()->Flags |= wscore::OPT_LOCAL_SECURITY_ACCESS_ON;
  EXPECT_EQ(fresh(LOCAL).group, "administrator");
  EXPECT_EQ(fresh(OWN).group, "anonymous");
  EXPECT_EQ(send("", LOCAL, "operator", "/x", nullptr, "", false).group, "anonymous");
  s()->Port = 49400;  // not the main port
  EXPECT_EQ(fresh(LOCAL).group, "anonymous");
  // Put back so that the last request is refused for the option alone.
  s()->Port = 2301;
  s()->Flags &= ~wscore::OPT_LOCAL_SECURITY_ACCESS_ON;
  EXPECT_EQ(fresh(LOCAL).group, "anonymous");
}

TEST_F(Auth, WithIpSecurityOffACookieWorksFromAnyAddress) {
  s()->Flags |= wscore::OPT_IP_SECURITY_OFF;
  Answer in = log_in(LOCAL, "operator", OPERATOR_HASH);
  EXPECT_EQ(send(in.cookie.text, FOREIGN).group, "operator");
}

TEST_F(Auth, LoginAndLogoutChangeTheSessionUser) {
  Cookie c = fresh(LOCAL).cookie;
  send(c.text, LOCAL);
  EXPECT_EQ(IsAnonymousUser(&last_), 1);
  // The first call moves the session from anonymous to in progress and returns 1; the second finds
  // it no longer anonymous and returns 0.
  EXPECT_EQ(SetLoginInProgress(&last_), 1);
  EXPECT_EQ(SetLoginInProgress(&last_), 0);
  EXPECT_EQ(IsAnonymousUser(&last_), 0);
  EXPECT_STREQ(last_.SessionGroup, "login in progress...");
  // log_in replaces last_, so the calls after it act on the administrator's session and not on the
  // one c names.
  Answer admin = log_in(LOCAL, "administrator", ADMIN_HASH);
  EXPECT_EQ(IsAdministratorGroup(&last_), 1);
  ResetSessionUser(&last_);
  EXPECT_EQ(IsAdministratorGroup(&last_), 0);
  EXPECT_EQ(IsAnonymousUser(&last_), 1);
  // The cookie it held proves nothing any more.
  Answer after = send(admin.cookie.text, LOCAL);
  EXPECT_EQ(after.group, "anonymous");
}

TEST_F(Auth, ParallelBrowsersKeepTheirOwnSessions) {
  constexpr int BROWSERS = 8;
  std::atomic<int> wrong{0}, logged_in{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < BROWSERS; t++) {
    threads.emplace_back([&] {
      UserTokenRequest first = make("", LOCAL, nullptr, "/", nullptr, "", false);
      std::string login = login_cookie(run(first).cookie, "operator", OPERATOR_HASH);
      UserTokenRequest in = make(login, LOCAL, "operator");
      Answer a = run(in);
      if (a.group != "operator") wrong++;
      // An anonymous session waiting for its login may be pushed out by a flood of cookieless
      // requests, so the flood starts once every browser has logged in.
      logged_in++;
      while (logged_in.load() < BROWSERS) std::this_thread::yield();
      for (int i = 0; i < 40; i++) {
        // next points into a.cookie.text, which stays valid because a is replaced only after run
        // has returned.
        UserTokenRequest next = make(a.cookie.text, LOCAL);
        a = run(next);
        if (a.group != "operator") wrong++;
        // Cookieless traffic meanwhile fills the table and pushes anonymous sessions out.
        UserTokenRequest other = make("", FOREIGN, nullptr, "/", nullptr, "", false);
        if (run(other).group != "anonymous") wrong++;
      }
    });
  }
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(Auth, AccessRightsComeFromTheRequestsGroup) {
  // word is 0x80000000 plus 1 for read and 2 for write. An operator with read 2 and write 4 gets
  // 0x80000001; a user with read 3 and write 1 may write but not read, 0x80000002. Group names
  // match in any case, and an unknown or empty group gets no rights.
  struct Case {
    const char *group;
    uint32_t read, write, word;
  } cases[] = {
      {"administrator", 4, 4, 0x80000003}, {"operator", 2, 4, 0x80000001},
      {"user", 3, 1, 0x80000002},          {"anonymous", 1, 1, 0x80000003},
      {"anonymous", 0, 0, 0x80000000},     {"Administrator", 4, 4, 0x80000003},
      {"nobody", 1, 1, 0x80000000},        {"", 1, 1, 0x80000000},
  };
  for (const Case &k : cases) {
    UserTokenRequest r{};
    snprintf(r.User.Group, sizeof r.User.Group, "%s", k.group);
    char name[] = "Data";
    WBSOProperty property{sizeof(WBSOProperty), name, 0, nullptr, k.read, k.write};
    EXPECT_EQ(VltWbsoGetAccessRights(&r, &property), k.word) << k.group;
  }
  EXPECT_EQ(VltWbsoIsLoginUrl("/PROXY/Verify?Name=x", nullptr), 1);
  EXPECT_EQ(VltWbsoIsLoginUrl("/index.htm", nullptr), 0);
  // The list is split at semicolons and its entries are matched as prefixes, so /open covers
  // /open/page.htm.
  EXPECT_EQ(VltWbsoIsLoginUrl("/open/page.htm", "/public;;/open"), 1);
  EXPECT_EQ(VltWbsoIsLoginUrl("/index.htm", "/public;;/open"), 0);  // an empty entry is no prefix
}

}  // namespace
