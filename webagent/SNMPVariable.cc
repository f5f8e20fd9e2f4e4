#include "webagent/SNMPVariable.h"

#include <arpa/inet.h>

#include <cstdlib>

#include "webagent/SNMPSession.h"
#include "webagent/SnmpRequest.h"

namespace wa {

SNMPVariable::SNMPVariable(uint32_t count, const uint32_t *ids) : prefix_length_(count) {
  if (ids != nullptr && count <= SNMP_OID_MAX) binding_.name.assign(ids, ids + count);
}

static char hex_digit(unsigned v) { return "0123456789ABCDEF"[v & 0xF]; }

// Page text by type:
//   INTEGER signed decimal; Counter, Gauge, TimeTicks unsigned decimal; OCTET STRING its bytes;
//   NULL "NULL"; OBJECT IDENTIFIER one character per sub-id (its low 8 bits), which is how
//   tables indexed by a text show that text; IpAddress dotted decimal; Opaque "<0xHH>" per
//   byte; BIT STRING and anything else "Invalid Type".
std::string SNMPVariable::ValueText(const VarBind &b) {
  switch (b.type) {
    case SNMP_INTEGER:
      return std::to_string(static_cast<int32_t>(b.number));
    case SNMP_OCTET_STRING:
      return b.bytes;
    case SNMP_NULL:
      return "NULL";
    case SNMP_OBJECT_ID: {
      std::string text;
      for (uint32_t id : b.oid_value) text += static_cast<char>(id & 0xFF);
      return text;
    }
    case SNMP_IPADDRESS: {
      char buf[INET_ADDRSTRLEN];
      if (b.bytes.size() >= 4 && inet_ntop(AF_INET, b.bytes.data(), buf, sizeof buf) != nullptr) {
        return buf;
      }
      break;
    }
    case SNMP_COUNTER:
    case SNMP_GAUGE:
    case SNMP_TIMETICKS:
      return std::to_string(b.number);
    case SNMP_OPAQUE: {
      std::string text;
      for (unsigned char c : b.bytes) {
        text += "<0x";
        text += hex_digit(c >> 4);
        text += hex_digit(c);
        text += '>';
      }
      return text;
    }
    default:
      break;
  }
  return "Invalid Type";
}

bool SNMPVariable::FromString(VarBind &b, const std::string &text) {
  switch (b.type) {
    case SNMP_INTEGER:
    case SNMP_COUNTER:
    case SNMP_GAUGE:
    case SNMP_TIMETICKS:
      // Decimal text as the C library reads it (leading blanks, a sign, digits); 32 bits kept.
      b.number = static_cast<uint32_t>(std::strtoll(text.c_str(), nullptr, 10));
      return true;
    case SNMP_OCTET_STRING:
    case SNMP_OPAQUE:
      b.bytes = text;
      return true;
    case SNMP_IPADDRESS: {
      unsigned char addr[4];
      if (inet_pton(AF_INET, text.c_str(), addr) != 1) return false;
      b.bytes.assign(reinterpret_cast<const char *>(addr), sizeof addr);
      return true;
    }
    default:
      return false;
  }
}

bool SNMPVariable::Get(SNMPSession &session) {
  VarBindList list(1);
  if (!SnmpOidCopy(list[0].name, binding_.name)) return false;
  int status = 0;
  int index = 0;
  if (!SnmpRequest(session.GetHandle(), SNMP_REQUEST_GET, list, status, index)) return false;
  binding_ = std::move(list[0]);
  return status <= 0;
}

bool SNMPVariable::GetNext(SNMPSession &session) {
  VarBindList list(1);
  if (!SnmpOidCopy(list[0].name, binding_.name)) return false;
  int status = 0;
  int index = 0;
  if (!SnmpRequest(session.GetHandle(), SNMP_REQUEST_GETNEXT, list, status, index)) return false;
  const SnmpOid &answer = list[0].name;
  if (status != 0 || SnmpOidPrefixEqual(answer, binding_.name, prefix_length_) != 0) return false;
  std::string suffix;
  for (size_t i = prefix_length_; i < answer.size(); ++i) {
    if (!suffix.empty()) suffix += '.';
    suffix += std::to_string(static_cast<int32_t>(answer[i]));
  }
  suffix_ = std::move(suffix);
  binding_ = std::move(list[0]);
  return true;
}

bool SNMPVariable::Set(SNMPSession &session, const std::string &text) {
  if (text.size() > SNMP_SET_TEXT_MAX) return false;
  if (!Get(session) || binding_.type == SNMP_NULL) return false;
  if (ToString() == text) return true;  // already held: no SET goes out
  VarBindList list(1);
  list[0].name = binding_.name;
  list[0].type = binding_.type;
  if (!FromString(list[0], text)) return false;
  int status = 0;
  int index = 0;
  if (!SnmpRequest(session.GetHandle(), SNMP_REQUEST_SET, list, status, index)) return false;
  binding_ = std::move(list[0]);
  return status <= 0;
}

}  // namespace wa
