// The MIB handler: turns each varbind into one request frame, answers a read whose reply comes
// back at once before the handler returns, keeps every other SNMP answer delegated until the
// peer's reply frame comes back, and maps the values both ways.
#include <algorithm>
#include <chrono>
#include <cstring>

#include "tools/snmpdmod/module.h"

namespace snmpdmod {

namespace {

// A GET or GETNEXT is a file read for the peer; a SET waits for the owning agent's check and
// apply passes, up to 10 s each.
constexpr unsigned READ_TIMEOUT_SECONDS = 3;
constexpr unsigned SET_TIMEOUT_SECONDS = 25;
// How long a handler call waits, awake, for the reply to a GET or GETNEXT before it leaves the
// request to snmpd's loop. The peer usually answers within tens of microseconds; sleeping in
// snmpd's select for that and being woken again costs more than the answer itself. The wait
// never yields the core: on a busy machine a yield can hand it to another program for a whole
// time slice, far longer than the peer takes; a peer woken on this core runs as soon as the
// send that woke it returns, or as soon as snmpd sleeps after the wait.
constexpr auto INLINE_WAIT = std::chrono::microseconds(100);

void pump();

// How an item ends when the peer gives no value.
enum class Refusal { PEER, TIMEOUT, WRONG_TYPE };

bool in_subtree(const oid *name, std::size_t len, uint32_t arc) {
  if (len <= rt::VELTRA_GROUP_WORD) return false;
  for (std::size_t i = 0; i < rt::VELTRA_OID.size(); ++i)
    if (name[i] != rt::VELTRA_OID[i]) return false;
  return name[rt::VELTRA_GROUP_WORD] == arc;
}

// Ends an item: sets the answer (or leaves a GETNEXT unanswered) and hands the request back.
void finish(Item &item, const rt::RouterData *reply, Refusal why = Refusal::PEER);

netsnmp_request_info *live_request(Item &item) {
  if (item.direct != nullptr) return item.direct;
  netsnmp_delegated_cache *cache = netsnmp_handler_check_cache(item.cache);
  return cache != nullptr ? cache->requests : nullptr;
}

// Puts the reply's value on the varbind. false when the value does not fit its type.
bool set_value(netsnmp_variable_list *vb, const rt::RouterData &r) {
  switch (r.value_type) {
    case rt::ROUTER_VALUE_INTEGER: {
      long v = r.int_value;
      return snmp_set_var_typed_value(vb, ASN_INTEGER, &v, sizeof v) == 0;
    }
    case rt::ROUTER_VALUE_COUNTER:
    case rt::ROUTER_VALUE_GAUGE: {
      u_long v = static_cast<uint32_t>(r.int_value);
      u_char type = r.value_type == rt::ROUTER_VALUE_COUNTER ? ASN_COUNTER : ASN_GAUGE;
      return snmp_set_var_typed_value(vb, type, &v, sizeof v) == 0;
    }
    case rt::ROUTER_VALUE_OCTETS:
      return snmp_set_var_typed_value(vb, ASN_OCTET_STR, r.value, r.value_length) == 0;
    case rt::ROUTER_VALUE_IPADDRESS:
      if (r.value_length != 4) return false;
      return snmp_set_var_typed_value(vb, ASN_IPADDRESS, r.value, 4) == 0;
    case rt::ROUTER_VALUE_OID: {
      if (r.value_length == 0 || r.value_length % 4 != 0) return false;
      oid words[rt::ROUTER_VALUE_MAX / 4];
      std::size_t n = r.value_length / 4;
      for (std::size_t i = 0; i < n; ++i) {
        uint32_t w;
        std::memcpy(&w, r.value + 4 * i, 4);
        words[i] = w;
      }
      return snmp_set_var_typed_value(vb, ASN_OBJECT_ID, words, n * sizeof(oid)) == 0;
    }
    default:
      return false;
  }
}

bool same_oid(const netsnmp_variable_list *vb, const rt::RouterData &r) {
  if (vb->name_length != r.oid_length) return false;
  for (std::size_t i = 0; i < r.oid_length; ++i)
    if (vb->name[i] != r.oid[i]) return false;
  return true;
}

void answer_getnext(netsnmp_request_info *req, const Item &item, const rt::RouterData *reply) {
  netsnmp_variable_list *vb = req->requestvb;
  if (reply == nullptr || reply->value_type == rt::ROUTER_VALUE_ERROR) return;
  oid next[rt::ROUTER_OID_MAX];
  std::copy(reply->oid, reply->oid + reply->oid_length, next);
  // Only an answer after the request and inside our subtree counts; otherwise the varbind stays
  // unanswered and snmpd asks the next registration.
  int cmp = snmp_oid_compare(next, reply->oid_length, vb->name, vb->name_length);
  bool after = cmp > 0 || (cmp == 0 && req->inclusive);
  if (!after || !in_subtree(next, reply->oid_length, item.subtree)) return;
  netsnmp_variable_list scratch{};
  if (!set_value(&scratch, *reply)) {
    snmp_free_var_internals(&scratch);
    return;
  }
  snmp_set_var_objid(vb, next, reply->oid_length);
  snmp_set_var_typed_value(vb, scratch.type, scratch.val.string, scratch.val_len);
  snmp_free_var_internals(&scratch);
  // A GETBULK that snmpd split into GETNEXT calls moves to its next repetition only when the
  // answer is there as the helper returns; ours comes later, so step the repetition here.
  if (req->repeat > 0) {
    netsnmp_request_info *rest = req->next;
    req->next = nullptr;
    netsnmp_bulk_to_next_fix_requests(req);
    req->next = rest;
  }
}

void finish(Item &item, const rt::RouterData *reply, Refusal why) {
  netsnmp_request_info *req = live_request(item);
  if (req != nullptr) {
    bool valued = reply != nullptr && reply->value_type != rt::ROUTER_VALUE_ERROR;
    switch (item.mode) {
      case MODE_GET:
        if (why == Refusal::TIMEOUT)
          netsnmp_request_set_error(req, SNMP_ERR_GENERR);
        else if (!valued || !same_oid(req->requestvb, *reply) || !set_value(req->requestvb, *reply))
          netsnmp_request_set_error(req, SNMP_NOSUCHINSTANCE);
        break;
      case MODE_GETNEXT:
        if (why == Refusal::TIMEOUT)
          netsnmp_request_set_error(req, SNMP_ERR_GENERR);
        else
          answer_getnext(req, item, reply);
        break;
      default:  // the SET: the peer has run the check and the apply pass, or was not asked
        if (why == Refusal::TIMEOUT)
          netsnmp_request_set_error(req, SNMP_ERR_GENERR);
        else if (why == Refusal::WRONG_TYPE)
          netsnmp_request_set_error(req, SNMP_ERR_WRONGTYPE);
        else if (!valued && reply != nullptr && reply->int_value == rt::ROUTER_ERROR_WRONG_VALUE)
          netsnmp_request_set_error(req, SNMP_ERR_WRONGVALUE);
        else if (!valued || !same_oid(req->requestvb, *reply))
          netsnmp_request_set_error(req, SNMP_ERR_NOTWRITABLE);
        break;
    }
    req->delegated = 0;
  }
  netsnmp_free_delegated_cache(item.cache);
  item.cache = nullptr;
}

void stop_timer() {
  ModuleState &st = module_state();
  if (st.timeout_alarm != 0) snmp_alarm_unregister(st.timeout_alarm);
  st.timeout_alarm = 0;
}

void on_timeout(unsigned, void *) {
  ModuleState &st = module_state();
  st.timeout_alarm = 0;
  if (!st.outstanding || st.queue.empty()) return;
  snmp_log(LOG_WARNING, "sbxrouter: no reply from the peer, request answered with an error\n");
  finish(st.queue.front(), nullptr, Refusal::TIMEOUT);
  st.queue.pop_front();
  st.outstanding = false;
  st.owed++;  // the peer may still answer it; that reply must not answer the next request
  pump();
}

// The kind of value a varbind type or a reply's value type carries. The number types share
// one kind: an item keeps any of them as 4 bytes, and the peer answers its unsigned items as
// Counter32 while their MIB type may be INTEGER.
enum class ValueKind { NUMBER, OCTETS, OID, ADDRESS, OTHER };

ValueKind kind_of_asn(u_char type) {
  switch (type) {
    case ASN_INTEGER:
    case ASN_COUNTER:
    case ASN_GAUGE:
      return ValueKind::NUMBER;
    case ASN_OCTET_STR:
      return ValueKind::OCTETS;
    case ASN_OBJECT_ID:
      return ValueKind::OID;
    case ASN_IPADDRESS:
      return ValueKind::ADDRESS;
    default:
      return ValueKind::OTHER;
  }
}

ValueKind kind_of_reply(int32_t value_type) {
  switch (value_type) {
    case rt::ROUTER_VALUE_INTEGER:
    case rt::ROUTER_VALUE_COUNTER:
    case rt::ROUTER_VALUE_GAUGE:
      return ValueKind::NUMBER;
    case rt::ROUTER_VALUE_OCTETS:
      return ValueKind::OCTETS;
    case rt::ROUTER_VALUE_OID:
      return ValueKind::OID;
    case rt::ROUTER_VALUE_IPADDRESS:
      return ValueKind::ADDRESS;
    default:
      return ValueKind::OTHER;
  }
}

// The type probe of a SET: the GET frame of the same OID.
rt::RouterData probe_frame(const rt::RouterData &set) {
  rt::RouterData get;
  get.type = rt::ROUTER_REQUEST;
  get.request_type = rt::REQ_GET;
  std::memcpy(get.oid, set.oid, sizeof get.oid);
  get.oid_length = set.oid_length;
  return get;
}

void start_timer(const Item &item) {
  unsigned t =
      item.mode == MODE_SET_RESERVE1 && !item.probing ? SET_TIMEOUT_SECONDS : READ_TIMEOUT_SECONDS;
  module_state().timeout_alarm = snmp_alarm_register(t, 0, on_timeout, nullptr);
}

// Sends the front item when nothing is on the wire. The timer of an item its handler call
// waits for starts only if the call leaves it waiting: most are answered before that.
void pump() {
  ModuleState &st = module_state();
  while (!st.outstanding && !st.queue.empty()) {
    Item &item = st.queue.front();
    if (link_send(rt::router_encode_data(item.probing ? probe_frame(item.frame) : item.frame))) {
      st.outstanding = true;
      if (item.direct == nullptr) start_timer(item);
      return;
    }
    snmp_log(LOG_WARNING, "sbxrouter: sendto() failed\n");
    finish(item, nullptr);
    st.queue.pop_front();
  }
}

void put_oid(const oid *name, std::size_t length, rt::RouterData &f) {
  for (std::size_t i = 0; i < length; ++i) f.oid[i] = static_cast<uint32_t>(name[i]);
  f.oid_length = static_cast<uint32_t>(length);
}

// The OID a GETNEXT asks the peer about. snmpd hands a subtree every GETNEXT it has not
// answered yet with the varbind's own OID, which may lie before the subtree (the end of an
// earlier group, another maker's subtree, a prefix such as 1.3.6.1.4.1): that asks for the
// subtree's first object, whose OID follows the subtree's root. A longer OID than a frame
// carries is cut to its first words: every object the peer serves fits in a frame, so the
// peer's answer after those words is also the first object after the whole OID (the rest of
// a long start instance lies within the row its first arcs name).
void put_getnext_oid(const netsnmp_variable_list *vb, const netsnmp_handler_registration *reg,
                     rt::RouterData &f) {
  if (snmp_oid_compare(vb->name, vb->name_length, reg->rootoid, reg->rootoid_len) < 0)
    put_oid(reg->rootoid, reg->rootoid_len, f);
  else
    put_oid(vb->name, std::min<std::size_t>(vb->name_length, rt::ROUTER_OID_MAX), f);
}

// The request frame of one varbind, or the SNMP error that refuses it at once (0: none).
int build_frame(int mode, const netsnmp_variable_list *vb, const netsnmp_handler_registration *reg,
                rt::RouterData &f) {
  f = rt::RouterData{};
  f.type = rt::ROUTER_REQUEST;
  f.request_type = mode == MODE_GET       ? rt::REQ_GET
                   : mode == MODE_GETNEXT ? rt::REQ_GETNEXT
                                          : rt::REQ_SET;
  if (vb->name_length == 0) return SNMP_ERR_NOSUCHNAME;
  if (mode == MODE_GETNEXT) {
    put_getnext_oid(vb, reg, f);
    return 0;
  }
  if (vb->name_length > rt::ROUTER_OID_MAX) return SNMP_ERR_NOSUCHNAME;
  put_oid(vb->name, vb->name_length, f);
  if (mode != MODE_SET_RESERVE1) return 0;
  switch (vb->type) {
    case ASN_INTEGER:
    case ASN_COUNTER:
    case ASN_GAUGE:
      f.int_value = static_cast<int32_t>(*vb->val.integer);
      f.value_length = 4;
      return 0;
    case ASN_OCTET_STR:
    case ASN_IPADDRESS:
      if (vb->val_len > rt::ROUTER_VALUE_MAX) return SNMP_ERR_WRONGLENGTH;
      if (vb->type == ASN_IPADDRESS && vb->val_len != 4) return SNMP_ERR_WRONGLENGTH;
      std::memcpy(f.value, vb->val.string, vb->val_len);
      f.value_length = static_cast<uint32_t>(vb->val_len);
      return 0;
    case ASN_OBJECT_ID: {
      std::size_t n = vb->val_len / sizeof(oid);
      if (n * 4 > rt::ROUTER_VALUE_MAX) return SNMP_ERR_WRONGLENGTH;
      for (std::size_t i = 0; i < n; ++i) {
        uint32_t w = static_cast<uint32_t>(vb->val.objid[i]);
        std::memcpy(f.value + 4 * i, &w, 4);
      }
      f.value_length = static_cast<uint32_t>(n * 4);
      return 0;
    }
    default:
      return SNMP_ERR_WRONGTYPE;
  }
}

// Answers this handler call's reads while their replies come quickly: the one on the wire
// first, then each next one pump sends. A read whose reply is late, a frame of another kind on
// the link, or an earlier request still on the wire, leaves the rest to snmpd's loop as
// delegated requests.
void await_inline() {
  ModuleState &st = module_state();
  auto deadline = std::chrono::steady_clock::now() + INLINE_WAIT;
  while (st.outstanding && !st.queue.empty() && st.queue.front().direct != nullptr) {
    LinkWaiting waiting = link_take_reply();
    if (waiting == LinkWaiting::OTHER) break;
    if (waiting == LinkWaiting::GONE) {
      forward_peer_gone();
    } else if (waiting == LinkWaiting::REPLY) {
      // answered; the next item, if any, is on the wire now
    } else if (std::chrono::steady_clock::now() >= deadline) {
      break;
    } else {
      continue;
    }
    deadline = std::chrono::steady_clock::now() + INLINE_WAIT;
  }
  if (st.outstanding && st.timeout_alarm == 0 && !st.queue.empty()) start_timer(st.queue.front());
  for (Item &item : st.queue) item.direct = nullptr;
}

// A varbind refused before anything is sent.
void refuse_now(netsnmp_request_info *req, int mode, int error) {
  if (mode == MODE_GETNEXT) return;  // unanswered: snmpd goes on with the next registration
  if (mode == MODE_GET)
    error = SNMP_NOSUCHINSTANCE;
  else if (error == SNMP_ERR_NOSUCHNAME)
    error = SNMP_ERR_NOTWRITABLE;
  netsnmp_request_set_error(req, error);
}

}  // namespace

int forward_handler(netsnmp_mib_handler *handler, netsnmp_handler_registration *reginfo,
                    netsnmp_agent_request_info *reqinfo, netsnmp_request_info *requests) {
  int mode = reqinfo->mode;
  // The SET runs both of its passes at the peer during RESERVE1; the later phases have nothing
  // to do, and nothing can be undone.
  if (mode != MODE_GET && mode != MODE_GETNEXT && mode != MODE_SET_RESERVE1)
    return SNMP_ERR_NOERROR;
  ModuleState &st = module_state();
  uint32_t arc = static_cast<uint32_t>(reginfo->rootoid[rt::VELTRA_GROUP_WORD]);
  auto sub = std::find_if(st.subtrees.begin(), st.subtrees.end(),
                          [arc](const Subtree &s) { return s.arc == arc; });
  bool open = sub != st.subtrees.end() && !sub->closing;
  for (netsnmp_request_info *req = requests; req != nullptr; req = req->next) {
    if (req->processed || req->status != SNMP_ERR_NOERROR) continue;
    Item item;
    item.mode = mode;
    item.subtree = arc;
    int error = open ? build_frame(mode, req->requestvb, reginfo, item.frame) : SNMP_ERR_NOSUCHNAME;
    if (error != 0) {
      refuse_now(req, mode, error);
      continue;
    }
    item.cache = netsnmp_create_delegated_cache(handler, reginfo, reqinfo, req, nullptr);
    if (item.cache == nullptr) {
      netsnmp_request_set_error(req, SNMP_ERR_GENERR);
      continue;
    }
    if (mode == MODE_SET_RESERVE1) {
      item.probing = true;
      item.set_type = req->requestvb->type;
    }
    if (mode != MODE_SET_RESERVE1) item.direct = req;
    req->delegated = 1;
    st.queue.push_back(item);
  }
  pump();
  await_inline();
  return SNMP_ERR_NOERROR;
}

void forward_reply(const rt::RouterData &reply) {
  ModuleState &st = module_state();
  if (st.owed > 0) {  // the late answer of a frame that timed out
    st.owed--;
    return;
  }
  if (!st.outstanding || st.queue.empty()) return;
  stop_timer();
  st.outstanding = false;
  Item &front = st.queue.front();
  if (front.probing) {
    // A value of another kind than the object's is refused before the SET is sent; an object
    // the peer cannot read goes on to the SET, which the peer refuses in its own way.
    front.probing = false;
    bool typed = reply.value_type != rt::ROUTER_VALUE_ERROR;
    if (!typed || kind_of_reply(reply.value_type) == kind_of_asn(front.set_type)) {
      pump();
      return;
    }
    finish(front, nullptr, Refusal::WRONG_TYPE);
  } else {
    finish(front, &reply);
  }
  st.queue.pop_front();
  pump();
}

void forward_peer_gone() {
  ModuleState &st = module_state();
  st.owed = 0;  // a closed port has swallowed whatever was on its way
  if (!st.outstanding || st.queue.empty()) return;
  stop_timer();
  finish(st.queue.front(), nullptr);
  st.queue.pop_front();
  st.outstanding = false;
  pump();
}

void forward_fail_subtree(uint32_t subtree) {
  ModuleState &st = module_state();
  for (auto it = st.queue.begin(); it != st.queue.end();) {
    bool front = it == st.queue.begin();
    if (subtree != 0 && it->subtree != subtree) {
      ++it;
      continue;
    }
    finish(*it, nullptr);
    if (front && st.outstanding) {
      stop_timer();
      st.outstanding = false;
      st.owed++;
    }
    it = st.queue.erase(it);
  }
  if (subtree != 0) pump();
}

}  // namespace snmpdmod
