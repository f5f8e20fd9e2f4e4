#include "webagent/SnmpRequest.h"

#include <arpa/inet.h>
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "runtime/log.h"

namespace wa {

struct SnmpLink {
  void *session = nullptr;  // net-snmp single-session handle
  std::string peer;
};

// Prefix under which the library reports a failed request.
static constexpr const char REQUEST_ERROR_PREFIX[] = "snmp request";
// A time-out is reported as error status 2, noSuchName (RFC 1157 section 4.1.1): the variable
// was not answered.
static constexpr int TIMEOUT_STATUS = 2;

SnmpLink *SnmpOpen(const std::string &peer, const std::string &community) {
  if (peer.size() > SNMP_NAME_MAX) {
    rt::agentlog_printf("SnmpOpen: peer name longer than %zu characters refused: %s\n",
                        SNMP_NAME_MAX, peer.c_str());
    return nullptr;
  }
  if (community.size() > SNMP_NAME_MAX) {
    rt::agentlog_printf("SnmpOpen: community of %zu characters refused (at most %zu)\n",
                        community.size(), SNMP_NAME_MAX);
    return nullptr;
  }
  auto link = std::make_unique<SnmpLink>();
  link->peer = peer;
  std::string community_copy = community;

  netsnmp_session tmpl;
  snmp_sess_init(&tmpl);
  tmpl.version = SNMP_VERSION_1;
  tmpl.peername = link->peer.data();  // the library copies both texts
  tmpl.community = reinterpret_cast<u_char *>(community_copy.data());
  tmpl.community_len = community_copy.size();
  link->session = snmp_sess_open(&tmpl);
  if (link->session == nullptr) return nullptr;
  return link.release();
}

bool SnmpClose(SnmpLink *link) {
  if (link == nullptr) return false;
  int closed = snmp_sess_close(link->session);
  delete link;
  return closed != 0;
}

const std::string &SnmpPeer(const SnmpLink &link) { return link.peer; }

// The layer's 32-bit sub-ids as net-snmp's (wider) ones, one by one.
static size_t to_library_oid(const SnmpOid &ids, oid *out) {
  for (size_t i = 0; i < ids.size(); ++i) out[i] = ids[i];
  return ids.size();
}

// net-snmp's sub-ids as the layer's, one by one; false when there are more than the limit.
static bool from_library_oid(const oid *ids, size_t count, SnmpOid &out) {
  if (count > SNMP_OID_MAX) return false;
  out.assign(ids, ids + count);  // each sub-id is 32 bits on the wire (RFC 1155 section 3.2.3.2)
  return true;
}

static char hex_digit(unsigned v) { return "0123456789ABCDEF"[v & 0xF]; }

char SnmpVarToSetText(const VarBind &b, std::string &text) {
  switch (b.type) {
    case SNMP_INTEGER:
      text = std::to_string(static_cast<int32_t>(b.number));
      return 'i';
    case SNMP_BIT_STRING:
    case SNMP_OCTET_STRING:
      text = b.bytes;
      return 's';
    case SNMP_NULL:
      text = "NULL";
      return 's';
    case SNMP_OBJECT_ID:
      text.clear();
      for (uint32_t id : b.oid_value) text += "." + std::to_string(id);
      return 'o';
    case SNMP_IPADDRESS: {
      // The library reads an address as dotted decimal text.
      if (b.bytes.size() < 4) break;
      char buf[INET_ADDRSTRLEN];
      if (inet_ntop(AF_INET, b.bytes.data(), buf, sizeof buf) == nullptr) break;
      text = buf;
      return 'a';
    }
    case SNMP_COUNTER:
    case SNMP_GAUGE:
      text = std::to_string(b.number);
      return 'u';
    case SNMP_TIMETICKS:
      text = std::to_string(b.number);
      return 't';
    case SNMP_OPAQUE:
      text.clear();
      for (unsigned char c : b.bytes) {
        text += hex_digit(c >> 4);
        text += hex_digit(c);
      }
      return 'x';
    default:
      break;
  }
  text = "Invalid Type";
  return '0';
}

// The answer's variable into the binding. False when its name or OID value is over the limit.
static bool copy_answer(const netsnmp_variable_list *v, VarBind &b) {
  VarBind answer;
  if (!from_library_oid(v->name, v->name_length, answer.name)) return false;
  answer.type = v->type;
  switch (v->type) {
    case SNMP_INTEGER:
    case SNMP_COUNTER:
    case SNMP_GAUGE:
    case SNMP_TIMETICKS:
      // The value is a long; the wire value is 32 bits, signed for INTEGER only.
      if (v->val.integer != nullptr) answer.number = static_cast<uint32_t>(*v->val.integer);
      break;
    case SNMP_BIT_STRING:
    case SNMP_OCTET_STRING:
    case SNMP_IPADDRESS:
    case SNMP_OPAQUE:
      if (v->val.string != nullptr)
        answer.bytes.assign(reinterpret_cast<const char *>(v->val.string), v->val_len);
      break;
    case SNMP_OBJECT_ID:
      if (v->val.objid != nullptr &&
          !from_library_oid(v->val.objid, v->val_len / sizeof(oid), answer.oid_value)) {
        return false;
      }
      break;
    default:
      break;  // NULL and the SNMPv2 exception values carry nothing
  }
  b = std::move(answer);
  return true;
}

enum class Added { YES, NO, REFUSED };

// A request PDU for one binding, or null when the binding is refused (an OID that is empty or
// over the limit, a SET text over the limit): those are never sent. A SET value the library
// cannot convert leaves the PDU without it (Added::NO); it is sent all the same.
static netsnmp_pdu *make_pdu(uint8_t type, const VarBind &b, Added &added) {
  added = Added::REFUSED;
  if (b.name.empty() || b.name.size() > SNMP_OID_MAX) return nullptr;
  oid name[SNMP_OID_MAX];
  size_t len = to_library_oid(b.name, name);
  if (type != SNMP_REQUEST_SET) {
    netsnmp_pdu *pdu = snmp_pdu_create(type);
    if (pdu != nullptr) {
      added = snmp_add_null_var(pdu, name, len) != nullptr ? Added::YES : Added::NO;
    }
    return pdu;
  }
  std::string text;
  char letter = SnmpVarToSetText(b, text);
  if (text.size() > SNMP_SET_TEXT_MAX) return nullptr;
  netsnmp_pdu *pdu = snmp_pdu_create(type);
  if (pdu != nullptr) {
    added = snmp_add_var(pdu, name, len, letter, text.c_str()) == 0 ? Added::YES : Added::NO;
  }
  return pdu;
}

// The library's switch that forbids repairing a refused request by dropping its variable.
static bool repair_forbidden() { return netsnmp_ds_get_boolean(NETSNMP_DS_APPLICATION_ID, 0) != 0; }

bool SnmpRequest(SnmpLink *link, uint8_t type, VarBindList &list, int &error_status,
                 int &error_index) {
  if (link == nullptr) return false;
  bool result = true;
  for (VarBind &b : list) {
    Added added = Added::NO;
    netsnmp_pdu *pdu = make_pdu(type, b, added);
    if (added != Added::YES) result = false;
    while (pdu != nullptr) {
      netsnmp_pdu *response = nullptr;
      int status = snmp_sess_synch_response(link->session, pdu, &response);  // consumes pdu
      pdu = nullptr;
      if (status == STAT_TIMEOUT) {
        error_status = TIMEOUT_STATUS;
        std::printf("Timeout: No Response from%s\n", link->peer.c_str());
        std::fflush(stdout);
        if (response != nullptr) snmp_free_pdu(response);
        return false;
      }
      if (status != STAT_SUCCESS || response == nullptr) {
        snmp_sess_perror(REQUEST_ERROR_PREFIX, snmp_sess_session(link->session));
        if (response != nullptr) snmp_free_pdu(response);
        return false;
      }
      if (response->errstat == SNMP_ERR_NOERROR) {
        if (type != SNMP_REQUEST_SET) {
          for (const netsnmp_variable_list *v = response->variables; v != nullptr;
               v = v->next_variable) {
            if (!copy_answer(v, b)) result = false;
          }
        }
        error_status = 0;
        error_index = 0;
      } else {
        error_status = static_cast<int>(response->errstat);
        error_index = static_cast<int>(response->errindex);
        if (type == SNMP_REQUEST_SET) {
          // The bindings of a SET belong together: stop at the first refusal, so that no later
          // success hides it from the caller.
          snmp_free_pdu(response);
          return false;
        }
        // With one variable per request nothing is left after the repair, so this ends here;
        // it matters only for a request the library could still rebuild.
        if (!repair_forbidden()) pdu = snmp_fix_pdu(response, type);
      }
      snmp_free_pdu(response);
    }
  }
  return result;
}

}  // namespace wa
