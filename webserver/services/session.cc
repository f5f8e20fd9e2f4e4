#include "webserver/services/session.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "webserver/core/debug.h"
#include "webserver/core/pool.h"
#include "webserver/core/sections.h"
#include "webserver/services/cache.h"
#include "webserver/services/procfile.h"

namespace wssvc {

using namespace wscore;

namespace {

constexpr const char *TAG = "security";

uint32_t system_now() { return static_cast<uint32_t>(time(nullptr)); }

std::atomic<uint32_t (*)()> clock_source{system_now};

void *pool_block(WBSOServer *server, size_t size) {
  return VltWbsoCallocMemory(&server->PoolRoot, &server->PoolGroup, 1, size, TAG, __LINE__);
}

SessionTable *table_of(WBSOServer *server) {
  if (!server->Sessions) server->Sessions = pool_block(server, sizeof(SessionTable));
  return static_cast<SessionTable *>(server->Sessions);
}

void set_text(char *field, const char *text) { snprintf(field, SESSION_TEXT_SIZE, "%s", text); }

// "last use plus the limit earlier than now", safe against a clock set back.
bool past(uint32_t since, uint32_t limit, uint32_t now) {
  return now > since && now - since > limit;
}

bool user_id_in_use(const SessionTable *t, uint32_t id) {
  for (const HttpSession *s = t->Sessions; s; s = s->next)
    if (s->UserId == id) return true;
  return false;
}

// A fresh id: the counter modulo 0x10000, skipping the shared session's id, 0xFFFF and ids in
// use; drawn (SHARED_SESSION_ID for none) is the first candidate. At most SESSION_MAX ids are
// in use, so the walk ends quickly.
uint32_t draw_user_id(WBSOServer *server, const SessionTable *t, uint32_t drawn) {
  for (uint32_t id = drawn & 0xFFFF;; id = DrawSessionId(server) & 0xFFFF)
    if (id != SHARED_SESSION_ID && id != USER_ID_UNUSED && !user_id_in_use(t, id)) return id;
}

void start_session(HttpSession *s, uint32_t user_id, uint32_t now) {
  s->UserId = user_id;
  s->Sequence = 0;
  set_text(s->Name, ANONYMOUS);
  set_text(s->Group, ANONYMOUS);
  s->Created = now;
  s->LastUse = now;
  s->Flags = 0;
}

HttpSession *append_session(WBSOServer *server, SessionTable *t, uint32_t user_id) {
  auto *s = static_cast<HttpSession *>(pool_block(server, sizeof(HttpSession)));
  start_session(s, user_id, session_now());
  HttpSession **at = &t->Sessions;
  while (*at) at = &(*at)->next;
  *at = s;
  t->Count++;
  return s;
}

// Puts s last: the list runs from the least recently used session to the most recent, so that
// among sessions of the same second the first found is the one used longest ago, and a session
// just given to a newcomer is not the next one taken.
void move_to_tail(SessionTable *t, HttpSession *s) {
  HttpSession **at = &t->Sessions;
  while (*at && *at != s) at = &(*at)->next;
  if (!*at) return;
  *at = s->next;
  while (*at) at = &(*at)->next;
  *at = s;
  s->next = nullptr;
}

bool is_anonymous_tier(const HttpSession *s) {
  return strcmp(s->Name, ANONYMOUS) == 0 || (s->Flags & SESSION_FORWARDED);
}

// The session to reuse when the table is full: the least recently used of the anonymous tier,
// else of those idle past their limit; ties go to the first found.
HttpSession *eviction_candidate(SessionTable *t, uint32_t now) {
  HttpSession *anon = nullptr, *idle = nullptr;
  for (HttpSession *s = t->Sessions; s; s = s->next) {
    if (is_anonymous_tier(s)) {
      if (!anon || s->LastUse < anon->LastUse) anon = s;
    } else if (past(s->LastUse, SESSION_IDLE_SECONDS, now)) {
      if (!idle || s->LastUse < idle->LastUse) idle = s;
    }
  }
  return anon ? anon : idle;
}

struct SlotSearch {
  SequenceSlot *match = nullptr;
  SequenceSlot *free = nullptr;
  SequenceSlot *tail = nullptr;
};

SlotSearch search_slots(SessionTable *t, uint32_t sequence, uint32_t now) {
  SlotSearch r;
  for (SequenceSlot *s = t->Slots; s; s = s->next) {
    if (past(s->Time, SEQUENCE_SLOT_SECONDS, now)) s->Current = 0;
    if (s->Current == 0 && !r.free) r.free = s;
    if (sequence != 0 && (s->Current == sequence || s->Previous == sequence)) r.match = s;
    r.tail = s;
  }
  return r;
}

// The slot of the session's own chain, or null.
SequenceSlot *own_slot(SessionTable *t, const HttpSession *session, uint32_t sequence,
                       uint32_t now) {
  if (sequence == 0) return nullptr;
  SequenceSlot *m = search_slots(t, sequence, now).match;
  return m && m->UserId == session->UserId ? m : nullptr;
}

// A sequence number that is never 0, fresh for every rotation.
uint32_t new_number(const SequenceSlot *slot, uint32_t now) {
  for (;;) {
    uint32_t n = arc4random() + now + slot->Serial * 0x9E3779B9u;
    if (n != 0 && n != slot->Current && n != slot->Previous) return n;
  }
}

// The session's chain for sequence: its own slot, else a free one, else a new one.
SequenceSlot *slot_for(WBSOServer *server, SessionTable *t, const HttpSession *session,
                       uint32_t sequence, bool *fresh) {
  uint32_t now = session_now();
  SlotSearch r = search_slots(t, sequence, now);
  *fresh = false;
  if (r.match && r.match->UserId == session->UserId && r.match->Current != 0) return r.match;
  *fresh = true;
  SequenceSlot *slot = r.free;
  if (!slot) {
    slot = static_cast<SequenceSlot *>(pool_block(server, sizeof(SequenceSlot)));
    slot->Serial = ++t->SlotSerial;
    (r.tail ? r.tail->next : t->Slots) = slot;
  }
  // A reused chain starts over: nothing issued to its former session stays valid.
  slot->Current = 0;
  slot->Previous = 0;
  slot->Name[0] = slot->PreviousName[0] = '\0';
  slot->UserId = session->UserId;
  return slot;
}

void shift(SequenceSlot *slot, const HttpSession *session, uint32_t value) {
  slot->Previous = slot->Current;
  memcpy(slot->PreviousName, slot->Name, SESSION_TEXT_SIZE);
  slot->Current = value;
  set_text(slot->Name, session->Name);
}

}  // namespace

uint32_t session_now() { return clock_source.load()(); }

void set_session_clock(uint32_t (*source)()) { clock_source.store(source ? source : system_now); }

HttpSession *FindHttpSession(WBSOServer *server, uint32_t server_id, uint32_t user_id) {
  if (server_id != server->ServerId && server_id != 0xFFFFFFFFu) return nullptr;
  if (user_id == SHARED_SESSION_ID) return nullptr;
  for (HttpSession *s = table_of(server)->Sessions; s; s = s->next)
    if (s->UserId == user_id) return s;
  return nullptr;
}

uint32_t DrawSessionId(WBSOServer *server) {
  SectionLock lock(CS_SERVER, TAG, __LINE__);
  return GetNextConfigurationId(server);
}

HttpSession *OpenHttpSession(WBSOServer *server, int request_number, uint32_t drawn_id,
                             uint32_t *purge) {
  SessionTable *t = table_of(server);
  if (t->Count < SESSION_MAX) return append_session(server, t, draw_user_id(server, t, drawn_id));
  uint32_t now = session_now();
  HttpSession *s = eviction_candidate(t, now);
  if (!s) {
    if (DebugCategoryEnabled(DEBUG_SECURITY))
      DebugPrint("OpenHttpSession[%d]: fatal error, no session created\n", request_number);
    return nullptr;
  }
  if (purge)
    *purge = s->UserId;
  else
    PurgeUserCache(server, s->UserId);
  ResetHttpSession(server, s);
  // Reused under a new id, so no cookie of its former holder can name it again.
  start_session(s, draw_user_id(server, t, drawn_id), now);
  move_to_tail(t, s);
  return s;
}

HttpSession *OpenSharedSession(WBSOServer *server, int request_number) {
  SessionTable *t = table_of(server);
  for (HttpSession *s = t->Sessions; s; s = s->next)
    if (s->UserId == SHARED_SESSION_ID) return s;
  HttpSession *s = OpenHttpSession(server, request_number);
  if (s) s->UserId = SHARED_SESSION_ID;
  return s;
}

int ExpireHttpSession(WBSOServer *server, HttpSession *session) {
  if (!past(session->LastUse, SESSION_IDLE_SECONDS, session_now())) return 0;
  ResetHttpSession(server, session);
  return 1;
}

void TouchHttpSession(WBSOServer *server, HttpSession *session) {
  ExpireHttpSession(server, session);
  session->LastUse = session_now();
  move_to_tail(table_of(server), session);
}

void ResetHttpSession(WBSOServer *server, HttpSession *session) {
  set_text(session->Name, ANONYMOUS);
  set_text(session->Group, ANONYMOUS);
  SessionTable *t = table_of(server);
  if (SequenceSlot *slot = own_slot(t, session, session->Sequence, session_now()))
    slot->Current = 0;
}

SequenceSlot *FindSequenceSlot(WBSOServer *server, uint32_t sequence, SequenceSlot **tail) {
  SlotSearch r = search_slots(table_of(server), sequence, session_now());
  if (tail) *tail = r.tail;
  return r.match ? r.match : r.free;
}

int IsValidSequence(WBSOServer *server, uint32_t user_id, uint32_t sequence, char *name) {
  const char *state = "invalid";
  const char *who = nullptr;
  SequenceSlot *slot = nullptr;
  if (sequence != 0) slot = search_slots(table_of(server), sequence, session_now()).match;
  if (slot && slot->UserId == user_id) {
    if (slot->Current == sequence) {
      state = "current valid";
      who = slot->Name;
    } else if (slot->Current != 0) {  // the previous number counts only while the chain lives
      state = "last valid";
      who = slot->PreviousName;
    }
  }
  if (DebugCategoryEnabled(DEBUG_SECURITY))
    DebugPrint("IsValidSequence[%u]: %08X %s %s\n", user_id, sequence, state, who ? who : "");
  if (!who) return 0;
  if (name) snprintf(name, SESSION_TEXT_SIZE, "%s", who);
  return 1;
}

uint32_t GetSequenceNumber(WBSOServer *server, HttpSession *session, uint32_t sequence) {
  SessionTable *t = table_of(server);
  bool fresh = false;
  SequenceSlot *slot = slot_for(server, t, session, sequence, &fresh);
  if (!fresh && slot->Current != sequence) return slot->Current;  // a parallel request's number
  uint32_t now = session_now();
  shift(slot, session, new_number(slot, now));
  slot->Time = now;
  return slot->Current;
}

uint32_t SetSequenceNumber(WBSOServer *server, HttpSession *session, uint32_t sequence,
                           uint32_t value) {
  SessionTable *t = table_of(server);
  bool fresh = false;
  SequenceSlot *slot = slot_for(server, t, session, sequence, &fresh);
  if (fresh) slot->Time = session_now();  // a new chain would otherwise count as expired
  shift(slot, session, value);
  return value;
}

void VltWbsoClearSessions(WBSOServer *server) {
  SectionLock lock(CS_SESSION, TAG, __LINE__);
  auto *t = static_cast<SessionTable *>(server->Sessions);
  if (!t) return;
  for (HttpSession *s = t->Sessions; s;) {
    HttpSession *next = s->next;
    VltWbsoFreeMemory(s, TAG, __LINE__);
    s = next;
  }
  for (SequenceSlot *s = t->Slots; s;) {
    SequenceSlot *next = s->next;
    VltWbsoFreeMemory(s, TAG, __LINE__);
    s = next;
  }
  t->Sessions = nullptr;
  t->Slots = nullptr;
  t->Count = 0;
}

}  // namespace wssvc
