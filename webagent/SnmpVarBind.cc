/*
 * Copies and compares OIDs; both comparisons return 0 for a match, as strcmp does.
 */
#include "webagent/SnmpVarBind.h"

namespace wa {

bool SnmpOidCopy(SnmpOid &dst, const SnmpOid &src) {
  if (src.empty() || src.size() > SNMP_OID_MAX) return false;
  dst = src;
  return true;
}

int SnmpOidCompare(const SnmpOid &a, const SnmpOid &b) { return a == b ? 0 : 1; }

int SnmpOidPrefixEqual(const SnmpOid &a, const SnmpOid &b, size_t n) {
  // This check keeps the loop in bounds; n = 0 always matches.
  if (a.size() < n || b.size() < n) return 1;
  for (size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return 1;
  }
  return 0;
}

}  // namespace wa
