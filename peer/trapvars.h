// The variables of a trap request that come from the items of a registry object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/obj.h"

struct snmp_pdu;

namespace peer {

inline constexpr int TRAP_INSTANCE_MAX = 6;
inline constexpr int TRAP_OID_MAX = 30;  // words of a variable's OID

// The instance numbers at the end of a registry name ("host/cpu.1" gives 1): at most 6. The
// count.
int trap_instance_numbers(const char *regname, uint32_t numbers[TRAP_INSTANCE_MAX]);

// Bytes as text, two upper-case hexadecimal digits each.
std::string trap_hex_text(const unsigned char *bytes, size_t length);

// A text of an OID item for net-snmp: "enterprises..." becomes ".1.3.6.1.4.1...".
std::string trap_oid_text(const std::string &text);

enum class TrapItem { added, left_out, failed };

// Adds the variable of the item at position item_id of record: the item's OID from the
// definition table (with the instance numbers for a table column) and its value. left_out for
// an id that names no item or a type without SNMP form, failed (the trap ends) otherwise; both
// logged.
TrapItem trap_add_item(snmp_pdu *request, const rt::obj_header *record, int32_t item_id,
                       const uint32_t *instance, int instance_count, int32_t trap_id);

}  // namespace peer
