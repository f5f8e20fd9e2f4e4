/*
 * A small synchronous SNMPv1 client over net-snmp that keeps one session in an SnmpState. The
 * application name must be set first, then the connection opened; gets and sets without a session
 * return SNMP_OTHER_ERROR. A request turns its dotted OID into words, builds a PDU with one
 * variable and goes through exchange, which sends it and sorts out the outcome. The typed getters
 * and setters are layers over snmp_get_var and snmp_set_var. Overloads without a state argument
 * work on the shared snmp_state().
 */
#include "runtime/snmpclient.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "runtime/log.h"
#include "runtime/oid.h"
#include "runtime/snmpconf.h"

namespace rt {

// Prefix under which a failed snmp_open is reported.
static constexpr const char OPEN_ERROR_PREFIX[] = "snmpget";

// A null name is stored as an empty one, which init_snmp_connection treats as not set. Names
// longer than the field are cut.
int init_snmp_appname(SnmpState &s, const char *name) {
  std::snprintf(s.appname, sizeof s.appname, "%s", name != nullptr ? name : "");
  return 0;
}

int init_snmp_appname(const char *name) { return init_snmp_appname(snmp_state(), name); }

// Replaces any open session with a new one. A null host selects snmp_peer_host(), and a negative
// timeout or retries keeps the net-snmp default; the timeout is in microseconds. If opening fails
// the state has no session, because the old one is already closed.
int init_snmp_connection(SnmpState &s, const char *host, long timeout, int retries) {
  if (s.appname[0] == '\0') {
    agentlog_printf("init_snmp_connection: init_snmp_appname () must be called first!\n");
    return -1;
  }
  // The community must come from snmpd.conf whenever it names one, so read it before choosing.
  snmpconf_ensure_read(s);
  close_snmp_connection(s);

  std::string peer = host != nullptr ? host : snmp_peer_host();
  // A community read from the configuration wins; the default is used only while that field is
  // empty.
  const char *community = s.local_community[0] != '\0' ? s.local_community : default_community();

  netsnmp_session tmpl;
  snmp_sess_init(&tmpl);
  if (timeout >= 0) tmpl.timeout = timeout;
  if (retries >= 0) tmpl.retries = retries;
  tmpl.version = SNMP_VERSION_1;
  tmpl.peername = peer.data();  // snmp_open copies the peer name and the community
  tmpl.community = reinterpret_cast<u_char *>(const_cast<char *>(community));
  tmpl.community_len = std::strlen(community);

  s.session = snmp_open(&tmpl);
  if (s.session == nullptr) {
    // snmp_open returned no session to ask, so the error is taken from the template it was given.
    snmp_sess_perror(OPEN_ERROR_PREFIX, &tmpl);
    return -1;
  }
  return 0;
}

int init_snmp_connection(const char *host, long timeout, int retries) {
  return init_snmp_connection(snmp_state(), host, timeout, retries);
}

int init_snmp_connection_default(SnmpState &s, const char *host) {
  return init_snmp_connection(s, host, -1, -1);
}

int init_snmp_connection_default(const char *host) {
  return init_snmp_connection_default(snmp_state(), host);
}

void close_snmp_connection(SnmpState &s) {
  if (s.session == nullptr) return;
  snmp_close(s.session);
  // Cleared so that a second close does nothing and later requests see that there is no
  // connection.
  s.session = nullptr;
}

void close_snmp_connection() { close_snmp_connection(snmp_state()); }

// The OID text as net-snmp words. An SNMP OID has at most MAX_OID_LEN (128) sub-identifiers
// (RFC 2578 section 3.5); a longer one is refused rather than cut to another object's name.
static bool parse_oid(const char *text, oid *words, size_t *len) {
  OidPtr rec(vlt_make_oid_from_dot(text));
  // The limit is checked before the copy because callers pass arrays of exactly MAX_OID_LEN words.
  // A null record means the text could not be parsed.
  if (!rec || rec->count > MAX_OID_LEN) {
    snmp_perror(text != nullptr ? text : "");
    return false;
  }
  for (int i = 0; i < rec->count; ++i) words[i] = rec->words[i];  // 32-bit words into 64-bit oids
  *len = static_cast<size_t>(rec->count);
  return true;
}

static void log_refusal(const netsnmp_pdu *resp) {
  agentlog_printf("Error in packet.\nReason: %s\n", snmp_errstring(resp->errstat));
  if (resp->errstat != SNMP_ERR_NOSUCHNAME) return;
  const netsnmp_variable_list *v = resp->variables;
  // errindex counts variables from 1, so an index of 2 takes one step from the head of the list.
  // An index past the end leaves v null and no name is logged.
  for (long i = 1; v != nullptr && i < resp->errindex; ++i) v = v->next_variable;
  if (v == nullptr) return;
  char name[MAX_OID_LEN * 12];
  if (snprint_objid(name, sizeof name, v->name, v->name_length) < 0) name[0] = '\0';
  agentlog_printf("This name doesn't exist: %s\n", name);
}

// Sends pdu (which is always consumed) and, while the agent refuses a variable, sends it again
// without that variable. 0 with *response set, or -2, -3 or -999.
static int exchange(SnmpState &s, netsnmp_pdu *pdu, int command, netsnmp_pdu **response,
                    int *errnum) {
  *response = nullptr;
  while (true) {
    netsnmp_pdu *resp = nullptr;
    // snmp_synch_response takes over pdu whether or not it succeeds, so it must not be freed or
    // reused after this call.
    int status = snmp_synch_response(s.session, pdu, &resp);
    // Stored on every round, so the caller ends up with the error number of the last attempt.
    if (errnum != nullptr) *errnum = s.session->s_snmp_errno;
    if (status == STAT_TIMEOUT) return SNMP_TIMEOUT;
    if (status != STAT_SUCCESS || resp == nullptr) {
      if (resp != nullptr) snmp_free_pdu(resp);
      return SNMP_OTHER_ERROR;
    }
    if (resp->errstat == SNMP_ERR_NOERROR) {
      *response = resp;
      return 0;
    }
    if (command == SNMP_MSG_SET) log_refusal(resp);
    // The rebuilt PDU lacks the refused variable, so each retry is shorter and the loop ends. With
    // a single variable nothing remains, snmp_fix_pdu returns null, and the refusal comes back as
    // SNMP_NOT_REBUILDABLE.
    pdu = snmp_fix_pdu(resp, command);
    snmp_free_pdu(resp);
    if (pdu == nullptr) return SNMP_NOT_REBUILDABLE;
  }
}

// On 0 the caller owns *response and must free it. The same holds for SNMP_EXCEPTION, where the
// agent did answer but with an exception type in place of a value. The other results leave it
// null.
int snmp_get_var(SnmpState &s, const char *text, snmp_pdu **response, int *errnum) {
  *response = nullptr;
  if (s.session == nullptr) return SNMP_OTHER_ERROR;
  oid words[MAX_OID_LEN];
  size_t len = 0;
  if (!parse_oid(text, words, &len)) return SNMP_OTHER_ERROR;

  netsnmp_pdu *pdu = snmp_pdu_create(SNMP_MSG_GET);
  if (pdu == nullptr) return SNMP_OTHER_ERROR;
  snmp_add_null_var(pdu, words, len);
  int rc = exchange(s, pdu, SNMP_MSG_GET, response, errnum);
  if (rc != 0) return rc;
  const netsnmp_variable_list *v = (*response)->variables;
  if (v != nullptr && (v->type == SNMP_NOSUCHOBJECT || v->type == SNMP_NOSUCHINSTANCE ||
                       v->type == SNMP_ENDOFMIBVIEW))
    return SNMP_EXCEPTION;
  return 0;
}

int snmp_get_var(const char *text, snmp_pdu **response, int *errnum) {
  return snmp_get_var(snmp_state(), text, response, errnum);
}

struct PduFree {
  void operator()(netsnmp_pdu *p) const { snmp_free_pdu(p); }
};
using PduPtr = std::unique_ptr<netsnmp_pdu, PduFree>;

int snmp_get_int(SnmpState &s, const char *text, long *value, int *errnum) {
  netsnmp_pdu *raw = nullptr;
  int rc = snmp_get_var(s, text, &raw, errnum);
  // Takes ownership before rc is tested, since an SNMP_EXCEPTION result also brings a response
  // that has to be freed.
  PduPtr resp(raw);
  if (rc != 0) return rc;
  const netsnmp_variable_list *v = resp->variables;
  if (v == nullptr || v->val.integer == nullptr) return SNMP_EXCEPTION;
  switch (v->type) {
    case ASN_INTEGER:
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_UINTEGER:
      *value = *v->val.integer;
      return 0;
    default:
      return SNMP_EXCEPTION;
  }
}

int snmp_get_int(const char *text, long *value, int *errnum) {
  return snmp_get_int(snmp_state(), text, value, errnum);
}

// On entry *len is the size of buf, on success the number of value bytes that fitted. With a size
// of 80, a value of 100 bytes is cut to 79 and *len becomes 79. On failure neither is changed.
int snmp_get_string(SnmpState &s, const char *text, char *buf, int *len, int *errnum) {
  if (buf == nullptr || len == nullptr || *len < 1) return SNMP_OTHER_ERROR;
  netsnmp_pdu *raw = nullptr;
  int rc = snmp_get_var(s, text, &raw, errnum);
  PduPtr resp(raw);
  if (rc != 0) return rc;
  const netsnmp_variable_list *v = resp->variables;
  if (v == nullptr || v->type != ASN_OCTET_STR) return SNMP_EXCEPTION;

  size_t room = static_cast<size_t>(*len) - 1;
  size_t keep = v->val_len < room ? v->val_len : room;
  size_t copied = 0;
  const u_char *src = v->val.string;
  while (copied < keep && src != nullptr && src[copied] != '\0') {
    buf[copied] = static_cast<char>(src[copied]);
    ++copied;
  }
  // Copying stops at a NUL inside the value, and the rest is zeroed up to and including the
  // terminator. For the four bytes a, b, NUL, c this writes three zeros after ab, and *len is
  // still 4.
  std::memset(buf + copied, 0, keep - copied + 1);
  *len = static_cast<int>(keep);
  return 0;
}

int snmp_get_string(const char *text, char *buf, int *len, int *errnum) {
  return snmp_get_string(snmp_state(), text, buf, len, errnum);
}

// type is net-snmp's one-letter code for the value's syntax, such as i for an integer, and value
// is its text form, which snmp_add_var converts.
int snmp_set_var(SnmpState &s, const char *text, char type, const char *value, int *errnum) {
  if (s.session == nullptr || value == nullptr) return SNMP_OTHER_ERROR;
  oid words[MAX_OID_LEN];
  size_t len = 0;
  if (!parse_oid(text, words, &len)) return SNMP_OTHER_ERROR;

  netsnmp_pdu *pdu = snmp_pdu_create(SNMP_MSG_SET);
  if (pdu == nullptr) return SNMP_OTHER_ERROR;
  if (snmp_add_var(pdu, words, len, type, value) != 0) {
    snmp_perror(text);
    // The PDU has not been sent yet, so it is still ours to free.
    snmp_free_pdu(pdu);
    return SNMP_OTHER_ERROR;
  }
  netsnmp_pdu *raw = nullptr;
  int rc = exchange(s, pdu, SNMP_MSG_SET, &raw, errnum);
  // A successful set returns a response too; it is of no further use and is freed here.
  PduPtr resp(raw);
  return rc;
}

int snmp_set_var(const char *text, char type, const char *value, int *errnum) {
  return snmp_set_var(snmp_state(), text, type, value, errnum);
}

int snmp_set_int(SnmpState &s, const char *text, long value, int *errnum) {
  // The longest 64-bit value has 20 characters with its sign, so 24 bytes hold it and the NUL.
  char number[24];
  std::snprintf(number, sizeof number, "%ld", value);
  return snmp_set_var(s, text, 'i', number, errnum);
}

int snmp_set_int(const char *text, long value, int *errnum) {
  return snmp_set_int(snmp_state(), text, value, errnum);
}

}  // namespace rt
