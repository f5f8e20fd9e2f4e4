// One MIB variable read and written as text: GET, GETNEXT along a column, and SET.
//
// The variable remembers the OID it was made with (its prefix); a GETNEXT walk stays below that
// prefix and keeps the rest of the current OID as the suffix text ("1.4" for row 1, column 4).
#pragma once

#include <cstdint>
#include <string>

#include "webagent/SnmpVarBind.h"

namespace wa {

class SNMPSession;

class SNMPVariable {
 public:
  // A NULL value over the OID. An OID longer than SNMP_OID_MAX is not kept: every request of
  // such a variable fails.
  SNMPVariable(uint32_t count, const uint32_t *ids);
  explicit SNMPVariable(const SnmpOid &oid) : SNMPVariable(oid.size(), oid.data()) {}

  // GET: true when answered without an error status; the binding then holds the answer.
  bool Get(SNMPSession &session);
  // GETNEXT from the current OID: true when answered without an error status with an OID still
  // below the prefix; the binding and the suffix then follow the answer. Otherwise unchanged.
  bool GetNext(SNMPSession &session);
  // Reads the current value first and sends no SET when its text already equals text. False
  // when the variable cannot be read, is NULL, the text does not fit its type, or the SET fails.
  bool Set(SNMPSession &session, const std::string &text);

  // The value as page text (see the type table in SNMPVariable.cc).
  std::string ToString() const { return ValueText(binding_); }
  static std::string ValueText(const VarBind &binding);
  // Puts the text into the binding's value as its type wants it; false for a type that cannot
  // take a text or a text that is not a value of the type.
  static bool FromString(VarBind &binding, const std::string &text);

  const std::string &GetSuffix() const { return suffix_; }
  const VarBind &GetBinding() const { return binding_; }

 private:
  VarBind binding_;
  size_t prefix_length_;
  std::string suffix_;
};

}  // namespace wa
