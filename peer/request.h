// Answers of the router link's request frames: GET and GETNEXT from the registry files through
// the definition array (with the MIB group table for the revision and condition scalars), SET
// forwarded to the owning agent in two passes.
//
// Everything here runs on the router receive thread, one request at a time.
#pragma once

#include <cstdint>

#include "runtime/mibvalue.h"
#include "runtime/obj.h"
#include "runtime/oid.h"
#include "runtime/router.h"

namespace peer {

// Item types beyond the object module's five: the peer also serves these two.
inline constexpr int ITEM_IPADDRESS = 5;
inline constexpr int ITEM_GAUGE = 6;

// The request handler of the router link: answers one request and sends the reply. 1, or 0
// after an error reply.
int RequestReceived(const uint32_t *oid, int oid_length, int request_type, int32_t int_value,
                    const uint8_t *value, int value_length);

// The same without the send: the reply frame for one decoded request. true unless it is the
// error reply.
bool answer_request(const rt::RouterData &request, rt::RouterData &reply);

// The value of one item of a record, typed by the item; null for an unknown type or no memory.
rt::mib_value *vlt_mib_get(const rt::obj_header *record, int item_index);

// GET: the value the request names. 0 or -1.
[[nodiscard]] int get_mib_value(const rt::oid_rec *request, rt::MibValuePtr &answer);
// GETNEXT: the first value after the request in its group, and its OID. 0 or -1.
[[nodiscard]] int getnext_mib_value(const rt::oid_rec *request, rt::MibValuePtr &answer,
                                    rt::OidPtr &next);

// The revision and condition scalars g.1.1.0, g.1.2.0, g.1.3.0 from the MIB group table: the one
// the request names, or the first after it (with its OID in next). Null when there is none.
rt::mib_value *get_mib_revision_or_condition(const rt::oid_rec *request);
rt::mib_value *is_there_next_mib_revision_or_condition(const rt::oid_rec *request,
                                                       rt::OidPtr &next);

// Forwards a SET to the agent that owns the object: the check pass, and once it is accepted, the
// apply pass. *tag receives the ASN.1 tag of the item's type. 0 or -1; on a value the item
// cannot hold as it came (a STRING with a NUL in it), *refusal (when given) is set to
// rt::ROUTER_ERROR_WRONG_VALUE.
[[nodiscard]] int forward_set(const rt::oid_rec *request, int32_t int_value, const uint8_t *value,
                              int value_length, uint32_t *tag, int32_t *refusal = nullptr);

}  // namespace peer
