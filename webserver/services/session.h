// Browser sessions and their chains of sequence numbers, kept in the server state.
//
// Both lists hang off WBSOServer::Sessions (a SessionTable) and live in the server's pool. They
// are touched only under critical section 6 (CS_SESSION): every function here expects the
// caller to hold it, except VltWbsoClearSessions, which takes it itself, and DrawSessionId,
// which needs only section 2. Section 6 comes before sections 2 and 4.
#pragma once

#include <cstdint>

#include "webserver/core/server.h"

namespace wssvc {

inline constexpr int SESSION_TEXT_SIZE = 64;
inline constexpr uint32_t SESSION_MAX = 100;
inline constexpr uint32_t SESSION_IDLE_SECONDS = 900;
inline constexpr uint32_t SEQUENCE_SLOT_SECONDS = 900;
// The session that requests saying "NoCookie" share; no cookie can name it, and new ids skip it.
inline constexpr uint32_t SHARED_SESSION_ID = 0;
// User ids are four cookie digits; this one is never drawn either.
inline constexpr uint32_t USER_ID_UNUSED = 0xFFFF;

inline constexpr char ANONYMOUS[] = "anonymous";

// HttpSession::Flags.
inline constexpr uint32_t SESSION_FORWARDED = 0x1;  // made for one request forwarded by a peer

struct HttpSession {
  HttpSession *next;
  uint32_t UserId;    // the cookie's user id; also the USER%04X cache directory
  uint32_t Sequence;  // the number most recently issued
  char Name[SESSION_TEXT_SIZE];
  char Group[SESSION_TEXT_SIZE];
  uint32_t Created;
  uint32_t LastUse;
  uint32_t Reserved[4];  // Reserved[0] is the reserved field of forwarded cookies; always 0
  uint32_t Flags;
};

// One chain of sequence numbers: the current one and the one before, with the users they were
// issued to, and the session (user id) the chain belongs to.
struct SequenceSlot {
  SequenceSlot *next;
  uint32_t Current;  // 0: the slot is free
  char Name[SESSION_TEXT_SIZE];
  uint32_t Previous;
  char PreviousName[SESSION_TEXT_SIZE];
  uint32_t Time;    // of the last new number
  uint32_t UserId;  // the session the numbers were issued to
  uint32_t Serial;  // unique to the slot, mixed into its numbers
};

// The record behind WBSOServer::Sessions.
struct SessionTable {
  HttpSession *Sessions;  // least recently used first
  SequenceSlot *Slots;
  uint32_t Count;
  uint32_t SlotSerial;
};

// The time every session rule reads, in seconds. Tests replace the source (null restores the
// system clock) so that idle limits and expiry are tested without waiting.
uint32_t session_now();
void set_session_clock(uint32_t (*source)());

// The session with the cookie's user id when the cookie's server id is this server's (or -1);
// null otherwise. The shared session is never found this way.
HttpSession *FindHttpSession(wscore::WBSOServer *server, uint32_t server_id, uint32_t user_id);
// A new anonymous session with a fresh user id; at the limit, the least recently used anonymous
// (or forwarded) session is reused, else a logged-in one idle past its limit; null when every
// session is in use. request_number only names the request in debug lines. The id is drawn_id
// when that came from DrawSessionId and is not in use, else drawn from the counter here. The
// reused session's user cache is purged here, or, with purge, its user id is stored there for
// the caller to purge (PurgeUserCache) once it has left section 6.
HttpSession *OpenHttpSession(wscore::WBSOServer *server, int request_number,
                             uint32_t drawn_id = SHARED_SESSION_ID, uint32_t *purge = nullptr);
// The next id of the counter kept with the shared server-process file, for OpenHttpSession.
// Takes critical section 2, so a caller that is certain to open a session draws its id before
// it takes section 6, which then never waits for section 2.
uint32_t DrawSessionId(wscore::WBSOServer *server);
// The session of "NoCookie" requests, made when missing; null when none can be made.
HttpSession *OpenSharedSession(wscore::WBSOServer *server, int request_number);
// A session idle past its limit falls back to "anonymous" (its chain freed); 1 when it did.
int ExpireHttpSession(wscore::WBSOServer *server, HttpSession *session);
// Marks one use now, after ExpireHttpSession.
void TouchHttpSession(wscore::WBSOServer *server, HttpSession *session);
// Sets name and group to "anonymous" and frees the session's sequence chain.
void ResetHttpSession(wscore::WBSOServer *server, HttpSession *session);

// The slot whose current or previous number is sequence (the last such one), else the first
// free slot, else null; slots past their time are freed on the way. *tail gets the last slot.
SequenceSlot *FindSequenceSlot(wscore::WBSOServer *server, uint32_t sequence, SequenceSlot **tail);
// 1 when sequence is the current or previous number of a slot issued to the session user_id;
// name (SESSION_TEXT_SIZE bytes, may be null) gets the user that number was issued to.
int IsValidSequence(wscore::WBSOServer *server, uint32_t user_id, uint32_t sequence, char *name);
// The number the response carries: a new one when sequence is the session's current number
// (or there is none), the current one when sequence is its previous.
uint32_t GetSequenceNumber(wscore::WBSOServer *server, HttpSession *session, uint32_t sequence);
// Makes value the current number of sequence's chain; returns value.
uint32_t SetSequenceNumber(wscore::WBSOServer *server, HttpSession *session, uint32_t sequence,
                           uint32_t value);

// Empties both lists, under critical section 6; every browser then starts a new session.
void VltWbsoClearSessions(wscore::WBSOServer *server);

}  // namespace wssvc
