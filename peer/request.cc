// RequestReceived: one reply frame for every request frame of the router link.
#include "peer/request.h"

#include <algorithm>
#include <bitset>
#include <cstring>
#include <string>
#include <vector>

#include "peer/mibdefs.h"
#include "peer/router.h"
#include "runtime/log.h"

namespace peer {

namespace {

// Also leaves the OID length at 0, so router_reply sends no OID, and int_value at 0, which leaves
// the choice of SNMP error to the extension.
void error_reply(rt::RouterData &reply) {
  reply = rt::RouterData{};
  reply.type = rt::ROUTER_REPLY;
  reply.value_type = rt::ROUTER_VALUE_ERROR;
}

// Copies without a bounds check: the caller makes sure that the count is at most ROUTER_OID_MAX.
// answer_request does so on entry for the request's OID and again for the OID that GETNEXT found.
void set_oid(rt::RouterData &reply, const rt::oid_rec *oid) {
  reply.oid_length = static_cast<uint32_t>(oid->count);
  std::copy(oid->words, oid->words + oid->count, reply.oid);
}

// Values longer than the frame's 256 bytes are cut; said once per OID group and column.
void cut_value(const uint8_t *bytes, std::size_t length, rt::RouterData &reply,
               const rt::oid_rec *oid) {
  // One bit per entry of mib_pairs_table, plus a last one shared by all OIDs for which
  // lookup_mib_def finds no definition. The bits last as long as the process, so repeated polling
  // of one long value logs a single line.
  static std::bitset<MIB_PAIRS_COUNT + 1> logged;  // router thread only
  if (length > rt::ROUTER_VALUE_MAX) {
    std::string path;
    mib_def *def = nullptr;
    std::size_t slot = MIB_PAIRS_COUNT;
    if (lookup_mib_def(oid, path, &def) == 0)
      slot = static_cast<std::size_t>(def->pairs - mib_pairs_table);
    if (!logged[slot]) {
      logged[slot] = true;
      rt::agentlog_printf("RequestReceived: value of %zu bytes cut to %zu\n", length,
                          rt::ROUTER_VALUE_MAX);
    }
    length = rt::ROUTER_VALUE_MAX;
  }
  std::memcpy(reply.value, bytes, length);
  reply.value_length = static_cast<uint32_t>(length);
}

// The answer as a reply frame's value. false when it cannot travel (NULL, a bad OID text).
bool put_value(const rt::mib_value &v, const rt::oid_rec *oid, rt::RouterData &reply) {
  // Only the low 16 bits select the case, so a type with higher bits set is still recognised.
  switch (v.type & 0xFFFF) {
    case rt::MIB_TYPE_INTEGER:
      reply.value_type = rt::ROUTER_VALUE_INTEGER;
      reply.int_value = v.ivalue;
      reply.value_length = 4;
      return true;
    case rt::MIB_TYPE_COUNTER:
    case rt::MIB_TYPE_GAUGE:
      reply.value_type = (v.type & 0xFFFF) == rt::MIB_TYPE_COUNTER ? rt::ROUTER_VALUE_COUNTER
                                                                   : rt::ROUTER_VALUE_GAUGE;
      // The frame has one signed field for all three integer kinds. The 32 bits are kept and
      // value_type tells how to read them: a counter of 4294967295 travels as -1.
      reply.int_value = static_cast<int32_t>(v.uvalue);
      reply.value_length = 4;
      return true;
    case rt::MIB_TYPE_OCTET_STRING:
    case rt::MIB_TYPE_IPADDRESS:
      if (v.string == nullptr) return false;
      reply.value_type = (v.type & 0xFFFF) == rt::MIB_TYPE_OCTET_STRING
                             ? rt::ROUTER_VALUE_OCTETS
                             : rt::ROUTER_VALUE_IPADDRESS;
      cut_value(reinterpret_cast<const uint8_t *>(v.string->bytes),
                static_cast<std::size_t>(v.string->length), reply, oid);
      return true;
    case rt::MIB_TYPE_OBJECT_ID: {
      if (v.string == nullptr || v.string->length == 0) return false;
      rt::OidPtr value(rt::vlt_make_oid_from_dot(v.string->bytes));
      if (!value) return false;
      // Each OID word takes four bytes in host order, so 3 words give 12 bytes. Above 64 words the
      // value passes 256 bytes and cut_value shortens it: 65 words are 260 bytes, of which the
      // first 64 words stay.
      std::vector<uint8_t> bytes(4 * static_cast<std::size_t>(value->count));
      std::memcpy(bytes.data(), value->words, bytes.size());
      reply.value_type = rt::ROUTER_VALUE_OID;
      cut_value(bytes.data(), bytes.size(), reply, oid);
      return true;
    }
    default:
      return false;
  }
}

// The SET reply echoes the request's OID and value, typed by the item's tag.
bool set_reply(const rt::RouterData &req, uint32_t tag, rt::RouterData &reply) {
  // Copied for every tag, but router_reply puts int_value in the frame only for integer, counter,
  // gauge and error replies; the byte types below need the memcpy at the end.
  reply.int_value = req.int_value;
  reply.value_length = req.value_length;
  switch (tag) {
    case rt::MIB_TYPE_INTEGER:
      reply.value_type = rt::ROUTER_VALUE_INTEGER;
      return true;
    case rt::MIB_TYPE_COUNTER:
      reply.value_type = rt::ROUTER_VALUE_COUNTER;
      return true;
    case rt::MIB_TYPE_GAUGE:
      reply.value_type = rt::ROUTER_VALUE_GAUGE;
      return true;
    case rt::MIB_TYPE_OCTET_STRING:
      reply.value_type = rt::ROUTER_VALUE_OCTETS;
      break;
    case rt::MIB_TYPE_IPADDRESS:
      reply.value_type = rt::ROUTER_VALUE_IPADDRESS;
      break;
    case rt::MIB_TYPE_OBJECT_ID:
      reply.value_type = rt::ROUTER_VALUE_OID;
      break;
    default:
      return false;
  }
  std::memcpy(reply.value, req.value, req.value_length);
  return true;
}

}  // namespace

// Starts from a complete error reply, so an early return needs no further work. Once set_oid has
// written to the reply, a failing path must break instead, so that the last error_reply clears the
// OID and any half-filled value.
bool answer_request(const rt::RouterData &req, rt::RouterData &reply) {
  error_reply(reply);
  // These limits also cover the later copies of the OID and of the value into the reply, which
  // check nothing themselves.
  if (req.oid_length == 0 || req.oid_length > rt::ROUTER_OID_MAX ||
      req.value_length > rt::ROUTER_VALUE_MAX)
    return false;
  rt::OidPtr oid(rt::oid_new(req.oid, static_cast<int>(req.oid_length)));
  if (!oid) return false;
  switch (req.request_type) {
    case rt::REQ_GET: {
      rt::MibValuePtr answer;
      if (get_mib_value(oid.get(), answer) != 0) return false;
      set_oid(reply, oid.get());
      if (put_value(*answer, oid.get(), reply)) return true;
      break;
    }
    case rt::REQ_GETNEXT: {
      rt::MibValuePtr answer;
      rt::OidPtr next;
      if (getnext_mib_value(oid.get(), answer, next) != 0) return false;
      // The OID found may be longer than the one asked for, so it needs its own check before
      // set_oid copies it.
      if (next->count > static_cast<int>(rt::ROUTER_OID_MAX)) break;
      set_oid(reply, next.get());
      if (put_value(*answer, next.get(), reply)) return true;
      break;
    }
    case rt::REQ_SET: {
      uint32_t tag = 0;
      int32_t refusal = 0;
      // Returns after both passes are done. The tag is written only on success and picks the
      // reply's value type, because the request does not say what type the item has.
      if (forward_set(oid.get(), req.int_value, req.value, static_cast<int>(req.value_length), &tag,
                      &refusal) != 0) {
        reply.int_value = refusal;  // the SNMP error the extension is to report, or 0
        return false;
      }
      set_oid(reply, oid.get());
      if (set_reply(req, tag, reply)) return true;
      break;
    }
    default:  // REQ_SET_CLEANUP (nothing is kept between frames) and unknown types
      set_oid(reply, oid.get());
      reply.value_type = rt::ROUTER_VALUE_INTEGER;
      reply.int_value = 0;
      reply.value_length = req.value_length;
      return true;
  }
  // An answer the frame cannot carry still gets a reply: the extension waits for one.
  error_reply(reply);
  return false;
}

int RequestReceived(const uint32_t *oid, int oid_length, int request_type, int32_t int_value,
                    const uint8_t *value, int value_length) {
  rt::RouterData req;
  req.request_type = request_type;
  req.int_value = int_value;
  // The lengths are tested while still signed: a value_length of -1 would turn into a huge count
  // in the casts below. Only a request that passes is copied into the fixed arrays of req.
  bool fits = oid != nullptr && oid_length > 0 &&
              oid_length <= static_cast<int>(rt::ROUTER_OID_MAX) && value_length >= 0 &&
              value_length <= static_cast<int>(rt::ROUTER_VALUE_MAX);
  if (fits) {
    std::copy(oid, oid + oid_length, req.oid);
    req.oid_length = static_cast<uint32_t>(oid_length);
    if (value != nullptr) std::memcpy(req.value, value, static_cast<std::size_t>(value_length));
    req.value_length = static_cast<uint32_t>(value_length);
  }
  rt::RouterData reply;
  bool ok = fits && answer_request(req, reply);
  if (!fits) reply = rt::RouterData{}, reply.type = rt::ROUTER_REPLY;
  // Sent on every path, success or not, since the extension waits for an answer. The return value
  // reports the outcome of the request, not of the send.
  router_reply(reply.oid_length > 0 ? reply.oid : nullptr, static_cast<int>(reply.oid_length),
               reply.value_type, reply.int_value, reply.value,
               static_cast<int>(reply.value_length));
  return ok ? 1 : 0;
}

}  // namespace peer
