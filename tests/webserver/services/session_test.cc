#include "webserver/services/session.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tests/webserver/services/support.h"
#include "webserver/core/sections.h"

namespace {

using namespace wssvc;

uint32_t fake_now = 1'000'000;
uint32_t fake_clock() { return fake_now; }

class Sessions : public ::testing::Test {
 protected:
  Sessions() : server_(tr_.root() + "/wbem") {
    fake_now = 1'000'000;
    set_session_clock(fake_clock);
    s()->ServerId = 0x1A2B3C4D;
    s()->LastUser = 1;
  }
  ~Sessions() override {
    VltWbsoClearSessions(s());
    set_session_clock(nullptr);
  }
  wscore::WBSOServer *s() { return server_.get(); }
  HttpSession *open() { return OpenHttpSession(s(), 5); }
  void log_in(HttpSession *h, const char *name) {
    snprintf(h->Name, sizeof h->Name, "%s", name);
    snprintf(h->Group, sizeof h->Group, "%s", name);
  }

  sbxtest::TempRoot tr_;
  wssvctest::TestServer server_;
};

TEST_F(Sessions, NewIdsComeFromTheCounterAndSkipZeroAllOnesAndIdsInUse) {
  s()->LastUser = 0xFFFE;
  EXPECT_EQ(open()->UserId, 0xFFFEu);
  // 0xFFFF, then 0x10000 (0 modulo 0x10000) are skipped.
  EXPECT_EQ(open()->UserId, 1u);
  s()->LastUser = 0x10001;  // 1 again: in use
  EXPECT_EQ(open()->UserId, 2u);
  HttpSession *h = open();
  EXPECT_STREQ(h->Name, "anonymous");
  EXPECT_STREQ(h->Group, "anonymous");
  EXPECT_EQ(h->Created, fake_now);
}

TEST_F(Sessions, AnIdDrawnBeforehandIsTakenOnlyWhileNoSessionHasIt) {
  uint32_t drawn = DrawSessionId(s());
  EXPECT_EQ(drawn, 1u);
  EXPECT_EQ(s()->LastUser, 2u);
  HttpSession *a = OpenHttpSession(s(), 5, drawn);
  EXPECT_EQ(a->UserId, 1u);
  // The same id again (the counter wrapped meanwhile): the counter's next one instead.
  EXPECT_EQ(OpenHttpSession(s(), 5, drawn)->UserId, 2u);
  // The two ids never drawn: the counter's next one too.
  EXPECT_EQ(OpenHttpSession(s(), 5, USER_ID_UNUSED)->UserId, 3u);
  EXPECT_EQ(OpenHttpSession(s(), 5, SHARED_SESSION_ID)->UserId, 4u);
  // At the limit the reused session takes the drawn id as well; its former cache is left to
  // the caller when it asks for that.
  for (uint32_t i = 4; i < SESSION_MAX; i++) log_in(open(), "user");
  tr_.write("wbem/cache/USER0001/page.htm", "x");
  uint32_t next = DrawSessionId(s());
  uint32_t purge = USER_ID_UNUSED;
  HttpSession *reused = OpenHttpSession(s(), 5, next, &purge);
  EXPECT_EQ(reused, a);
  EXPECT_EQ(reused->UserId, next);
  EXPECT_EQ(purge, 1u);
  EXPECT_TRUE(sbxtest::file_exists(tr_.root() + "/wbem/cache/USER0001"));
}

TEST_F(Sessions, ACookieFindsOnlyASessionOfThisServer) {
  HttpSession *h = open();
  EXPECT_EQ(FindHttpSession(s(), 0x1A2B3C4D, h->UserId), h);
  EXPECT_EQ(FindHttpSession(s(), 0xFFFFFFFF, h->UserId), h);
  EXPECT_EQ(FindHttpSession(s(), 0x1A2B3C4E, h->UserId), nullptr);
  EXPECT_EQ(FindHttpSession(s(), 0x1A2B3C4D, h->UserId + 1), nullptr);
  // The shared session of cookieless requests is never named by a cookie.
  HttpSession *shared = OpenSharedSession(s(), 5);
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared->UserId, SHARED_SESSION_ID);
  EXPECT_EQ(OpenSharedSession(s(), 5), shared);
  EXPECT_EQ(FindHttpSession(s(), 0x1A2B3C4D, SHARED_SESSION_ID), nullptr);
}

TEST_F(Sessions, SequenceRotationKeepsTheCurrentAndThePreviousNumber) {
  HttpSession *h = open();
  log_in(h, "operator");
  uint32_t n1 = GetSequenceNumber(s(), h, 0);
  uint32_t n2 = GetSequenceNumber(s(), h, n1);
  uint32_t n3 = GetSequenceNumber(s(), h, n2);
  EXPECT_NE(n1, 0u);
  EXPECT_NE(n2, n1);
  EXPECT_NE(n3, n2);
  char name[SESSION_TEXT_SIZE];
  EXPECT_EQ(IsValidSequence(s(), h->UserId, n3, name), 1);
  EXPECT_STREQ(name, "operator");
  EXPECT_EQ(IsValidSequence(s(), h->UserId, n2, nullptr), 1);
  EXPECT_EQ(IsValidSequence(s(), h->UserId, n1, nullptr), 0);  // the one before is gone
  EXPECT_EQ(IsValidSequence(s(), h->UserId, 0, nullptr), 0);
  // A parallel request with the previous number is answered with the current one, unrotated.
  EXPECT_EQ(GetSequenceNumber(s(), h, n2), n3);
  EXPECT_EQ(IsValidSequence(s(), h->UserId, n2, nullptr), 1);
}

TEST_F(Sessions, ANumberIsValidOnlyForTheSessionItWasIssuedTo) {
  HttpSession *a = open();
  HttpSession *b = open();
  uint32_t na = GetSequenceNumber(s(), a, 0);
  uint32_t nb = GetSequenceNumber(s(), b, 0);
  EXPECT_EQ(IsValidSequence(s(), b->UserId, na, nullptr), 0);
  EXPECT_EQ(IsValidSequence(s(), a->UserId, nb, nullptr), 0);
  // Nor can the other session move a's chain on.
  uint32_t nb2 = GetSequenceNumber(s(), b, na);
  EXPECT_NE(nb2, na);
  EXPECT_EQ(IsValidSequence(s(), a->UserId, na, nullptr), 1);
}

TEST_F(Sessions, AChainEndsAfterItsIdleLimitAndTheSessionFallsBack) {
  HttpSession *h = open();
  log_in(h, "administrator");
  uint32_t n1 = GetSequenceNumber(s(), h, 0);
  uint32_t n2 = GetSequenceNumber(s(), h, n1);
  h->Sequence = n2;
  fake_now += SESSION_IDLE_SECONDS;  // exactly at the limit: still alive
  TouchHttpSession(s(), h);
  EXPECT_STREQ(h->Name, "administrator");
  EXPECT_EQ(IsValidSequence(s(), h->UserId, n2, nullptr), 1);
  fake_now += SESSION_IDLE_SECONDS + 1;
  EXPECT_EQ(IsValidSequence(s(), h->UserId, n2, nullptr), 0);
  EXPECT_EQ(IsValidSequence(s(), h->UserId, n1, nullptr), 0);
  TouchHttpSession(s(), h);
  EXPECT_STREQ(h->Name, "anonymous");
  EXPECT_STREQ(h->Group, "anonymous");
  EXPECT_EQ(h->LastUse, fake_now);
}

TEST_F(Sessions, AFullTableGivesUpAnonymousSessionsFirstAndNeverAnActiveLogin) {
  tr_.write("wbem/cache/USER0001/page.htm", "x");
  for (uint32_t i = 0; i < SESSION_MAX; i++) {
    HttpSession *h = open();
    ASSERT_NE(h, nullptr);
    h->LastUse = fake_now - 100 + i;
    if (i > 0) log_in(h, "user");
  }
  // The one anonymous session (user id 1, used longest ago) goes, with its page cache, and
  // comes back anonymous under a fresh id.
  HttpSession *first = FindHttpSession(s(), 0x1A2B3C4D, 1);
  HttpSession *reused = open();
  EXPECT_EQ(reused, first);
  EXPECT_NE(reused->UserId, 1u);
  EXPECT_FALSE(sbxtest::file_exists(tr_.root() + "/wbem/cache/USER0001"));
  EXPECT_STREQ(reused->Name, "anonymous");
  log_in(reused, "user");
  // Only logged-in sessions left, none idle: nobody is evicted.
  EXPECT_EQ(open(), nullptr);
  // Once one is idle past its limit it may go; the longest idle one goes first.
  HttpSession *second = FindHttpSession(s(), 0x1A2B3C4D, 2);
  ASSERT_NE(second, nullptr);
  second->LastUse = fake_now - SESSION_IDLE_SECONDS - 1;
  EXPECT_EQ(open(), second);
  EXPECT_STREQ(second->Name, "anonymous");
  // A session made for one forwarded request counts like an anonymous one.
  HttpSession *third = FindHttpSession(s(), 0x1A2B3C4D, 3);
  ASSERT_NE(third, nullptr);
  third->Flags |= SESSION_FORWARDED;
  EXPECT_EQ(open(), third);
}

TEST_F(Sessions, InOneSecondTheNextNewcomerTakesTheSessionUsedLongestAgo) {
  // A busy second: every session of a full table is used in it, the oldest last.
  std::vector<HttpSession *> all;
  for (uint32_t i = 0; i < SESSION_MAX; i++) all.push_back(open());
  for (uint32_t i = SESSION_MAX; i-- > 0;) TouchHttpSession(s(), all[i]);
  // Newcomers take the one used longest ago: the session just given out stays for its login,
  // and so does one used a moment ago.
  HttpSession *newcomer = open();
  EXPECT_EQ(newcomer, all[SESSION_MAX - 1]);
  const uint32_t id = newcomer->UserId;
  EXPECT_EQ(open(), all[SESSION_MAX - 2]);
  EXPECT_EQ(FindHttpSession(s(), 0x1A2B3C4D, id), newcomer);
  TouchHttpSession(s(), all[SESSION_MAX - 3]);
  EXPECT_EQ(open(), all[SESSION_MAX - 4]);
}

TEST_F(Sessions, SetSequenceNumberStartsAChainAtTheGivenValue) {
  HttpSession *h = open();
  EXPECT_EQ(SetSequenceNumber(s(), h, 0x1234, 0xABCDEF01), 0xABCDEF01u);
  EXPECT_EQ(IsValidSequence(s(), h->UserId, 0xABCDEF01, nullptr), 1);
  EXPECT_EQ(IsValidSequence(s(), h->UserId, 0x1234, nullptr), 0);
}

TEST_F(Sessions, ClearingEmptiesTheTable) {
  HttpSession *h = open();
  uint32_t id = h->UserId;
  GetSequenceNumber(s(), h, 0);
  VltWbsoClearSessions(s());
  EXPECT_EQ(FindHttpSession(s(), 0x1A2B3C4D, id), nullptr);
  EXPECT_EQ(FindSequenceSlot(s(), 0, nullptr), nullptr);
}

}  // namespace
