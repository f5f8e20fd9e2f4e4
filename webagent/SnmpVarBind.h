// Variable bindings of the web agent's SNMP request layer, and the OID helpers.
//
// A binding owns its name and its value (texts and OIDs by value), so copying one is a deep copy
// and nothing is freed by hand. OIDs of this layer have at most SNMP_OID_MAX sub-ids, 32 bits
// each; net-snmp's own sub-ids are wider and are converted one by one at the library's edge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace wa {

// SNMP type codes: the ASN.1 tags of RFC 1155 section 3.2 and RFC 1157 section 4.
inline constexpr uint8_t SNMP_INTEGER = 2;
inline constexpr uint8_t SNMP_BIT_STRING = 3;
inline constexpr uint8_t SNMP_OCTET_STRING = 4;
inline constexpr uint8_t SNMP_NULL = 5;
inline constexpr uint8_t SNMP_OBJECT_ID = 6;
inline constexpr uint8_t SNMP_IPADDRESS = 64;
inline constexpr uint8_t SNMP_COUNTER = 65;
inline constexpr uint8_t SNMP_GAUGE = 66;
inline constexpr uint8_t SNMP_TIMETICKS = 67;
inline constexpr uint8_t SNMP_OPAQUE = 68;

// Request types (RFC 1157 section 4.1).
inline constexpr uint8_t SNMP_REQUEST_GET = 0xA0;
inline constexpr uint8_t SNMP_REQUEST_GETNEXT = 0xA1;
inline constexpr uint8_t SNMP_REQUEST_SET = 0xA3;

// Limits of the layer: OIDs, peer names and communities, SET value texts.
inline constexpr size_t SNMP_OID_MAX = 40;
inline constexpr size_t SNMP_NAME_MAX = 31;
inline constexpr size_t SNMP_SET_TEXT_MAX = 127;

using SnmpOid = std::vector<uint32_t>;

struct VarBind {
  SnmpOid name;
  uint8_t type = SNMP_NULL;
  // The value, by type: number for INTEGER (two's complement of the signed value), Counter,
  // Gauge and TimeTicks; bytes for BIT STRING, OCTET STRING, IpAddress and Opaque; oid_value
  // for OBJECT IDENTIFIER; nothing for NULL.
  uint32_t number = 0;
  std::string bytes;
  SnmpOid oid_value;
};

using VarBindList = std::vector<VarBind>;

// dst := src. False, leaving dst alone, when src is empty or longer than SNMP_OID_MAX.
[[nodiscard]] bool SnmpOidCopy(SnmpOid &dst, const SnmpOid &src);

// 0 when a and b are equal, 1 when they differ (also in length).
int SnmpOidCompare(const SnmpOid &a, const SnmpOid &b);

// 0 when both hold at least n sub-ids and their first n are equal, else 1.
int SnmpOidPrefixEqual(const SnmpOid &a, const SnmpOid &b, size_t n);

}  // namespace wa
