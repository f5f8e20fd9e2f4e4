/*
 * Flattens the variables of an SNMP trap request into one contiguous record for the board.
 * encode_var turns each variable into a separate byte vector, and zeb_trap_build appends those
 * that fit behind space kept for the fixed header. The header is written last, since the total
 * length and the variable count are known only after the walk.
 */
#include "peer/boardrec.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cstring>
#include <iterator>
#include <vector>

#include "runtime/log.h"
#include "runtime/oid.h"

namespace peer {

namespace {

constexpr uint16_t RECORD_WORD2 = 14;
constexpr uint32_t GENERIC_ENTERPRISE_SPECIFIC = 6;
constexpr uint32_t ENTERPRISE[] = {1, 3, 6, 1, 4, 1, rt::MAKER_ENTERPRISE};
constexpr size_t NUMBER_BYTES = 4;

void put_u32(std::vector<unsigned char> &out, uint32_t v) {
  rt::le_u32 w;
  w.set(v);
  out.insert(out.end(), w.b, w.b + sizeof w.b);
}

// The variable as the board reads it: head, OID words, value.
std::vector<unsigned char> encode_var(const netsnmp_variable_list *v) {
  uint32_t type = v->type;
  std::vector<unsigned char> value;
  switch (v->type) {
    case ASN_COUNTER:
    case ASN_GAUGE:
      type = ASN_INTEGER;
      [[fallthrough]];
    case ASN_INTEGER:
    case ASN_TIMETICKS:
      // Only the low 32 bits travel, so -1 goes out as four FF bytes; a missing value goes out as
      // 0.
      put_u32(value, v->val.integer != nullptr ? static_cast<uint32_t>(*v->val.integer) : 0);
      break;
    case ASN_OBJECT_ID:
      // val_len counts bytes, not arcs: with 8-byte oid elements, 80 bytes are 10 arcs, sent as 40
      // bytes.
      for (size_t i = 0; v->val.objid != nullptr && i < v->val_len / sizeof(oid); ++i)
        put_u32(value, static_cast<uint32_t>(v->val.objid[i]));
      break;
    default:  // OCTET STRING; no other type is built into a trap here
      if (v->val.string != nullptr) value.assign(v->val.string, v->val.string + v->val_len);
      break;
  }
  std::vector<unsigned char> out;
  // Ten OID words and a 4-byte value take 12 + 40 + 4 = 56 bytes. Strings are not padded, so the
  // next head may start at an odd offset.
  out.reserve(sizeof(zeb_var_header) + NUMBER_BYTES * v->name_length + value.size());
  put_u32(out, type);
  put_u32(out, static_cast<uint32_t>(v->name_length));
  put_u32(out, static_cast<uint32_t>(value.size()));
  for (size_t i = 0; i < v->name_length; ++i) put_u32(out, static_cast<uint32_t>(v->name[i]));
  out.insert(out.end(), value.begin(), value.end());
  return out;
}

}  // namespace

int zeb_trap_build(int32_t trap_id, const snmp_pdu *request, unsigned char *record,
                   size_t *length) {
  // The record's length field holds 16 bits.
  const size_t capacity = *length < UINT16_MAX ? *length : UINT16_MAX;
  if (capacity < sizeof(zeb_trap_header)) return -1;
  size_t used = sizeof(zeb_trap_header);
  uint32_t count = 0, left_out = 0;
  for (const netsnmp_variable_list *v = request->variables; v != nullptr; v = v->next_variable) {
    const std::vector<unsigned char> bytes = encode_var(v);
    // The subtraction cannot wrap: used starts at 52, within capacity, and grows only by sizes
    // that passed this test.
    if (bytes.size() > capacity - used) {
      ++left_out;
      // Going on instead of stopping lets a later, smaller variable still use the remaining room.
      continue;
    }
    std::memcpy(record + used, bytes.data(), bytes.size());
    used += bytes.size();
    ++count;
  }
  if (left_out != 0)
    rt::agentlog_printf("zeb_trap_build: %u variables of trap %d left out of the board record\n",
                        left_out, trap_id);

  zeb_trap_header h{};
  h.length.set(static_cast<uint16_t>(used));
  h.word2.set(RECORD_WORD2);
  h.generic.set(GENERIC_ENTERPRISE_SPECIFIC);
  h.specific.set(static_cast<uint32_t>(trap_id));
  h.var_count.set(count);
  h.enterprise_length.set(static_cast<uint32_t>(std::size(ENTERPRISE)));
  for (size_t i = 0; i < std::size(ENTERPRISE); ++i) h.enterprise[i].set(ENTERPRISE[i]);
  std::memcpy(record, &h, sizeof h);
  *length = used;
  return 0;
}

}  // namespace peer
