// Rows of the maker's alarm table (1.3.6.1.4.1.94761.10.2.2) written over SNMP on the local
// master agent: finding a free row, finding our own row for a variable, creating, changing and
// deleting rows. The alarm engine behind the table does the watching; the rows are ours by their
// owner text, sample type and severity, and that is all the agent keeps about them.
//
// Used only on the page road under the page mutex, which also guards the process-wide index
// handed out last.
#pragma once

#include <cstdint>
#include <string>

#include "webagent/SnmpVarBind.h"

namespace wa {

class SNMPSession;

// Row status values of the table.
inline constexpr int32_t ALARM_VALID = 1;
inline constexpr int32_t ALARM_CREATE_REQUEST = 2;
inline constexpr int32_t ALARM_DELETE = 4;
inline constexpr int32_t ALARM_UNDER_MODIFICATION = 5;

// The owner text of the agent's rows, and the tag whose data group grants writing them.
inline constexpr const char ALARM_OWNER[] = "Orvanta Web Agent";
inline constexpr const char ALARM_STATUS_TAG[] = "vltMeAlarmStatus";

// vltMeAlarmNextIndex.0, and a column of vltMeAlarmEntry (1 Index ... 13 ExtendedDescription)
// without and with a row index.
SnmpOid AlarmNextIndexOid();
SnmpOid AlarmColumnOid(uint32_t column);
SnmpOid AlarmCellOid(uint32_t column, int32_t row);

class Threshold {
 public:
  // Not owned; may be null, and then every request fails. Writable when the alarm-status tag
  // is registered and its data group may be written.
  explicit Threshold(SNMPSession *session);
  virtual ~Threshold();
  Threshold(const Threshold &) = delete;
  Threshold &operator=(const Threshold &) = delete;

  void SetWritable(bool writable) { writable_ = writable; }
  bool IsWritable() const { return writable_; }

  // One request of the type with this one variable: true when it was answered with error status
  // 0, and then the answer is in var.
  bool Request(VarBind &var, uint8_t type);
  bool GetVar(const SnmpOid &oid, VarBind &var);
  // GETNEXT: true when the answer's OID starts with the asked OID less its last sub-id.
  bool GetNextVar(VarBind &var);
  bool SetInteger(const SnmpOid &oid, int32_t value);

  // GET and compare; a failed GET or another type is no match. OIDs and texts compare whole.
  bool MatchInteger(const SnmpOid &oid, int32_t value);
  bool MatchOid(const SnmpOid &oid, const SnmpOid &value);
  bool MatchString(const SnmpOid &oid, const std::string &value);

  // A row index reserved by writing its status 2, or -1 after three failed attempts.
  int32_t FindFreeAlarmIndex();
  // Our valid row watching the variable with the sample type and severity.
  bool FindAlarm(const SnmpOid &watched, int32_t sample_type, int32_t severity, int32_t &index);
  // A new valid row of ours; a row whose columns were refused is deleted again.
  bool CreateAlarm(const SnmpOid &watched, const std::string &description, int32_t rising,
                   int32_t falling, int32_t interval, int32_t sample_type, int32_t startup_alarm,
                   int32_t severity, int32_t permanence);
  // New levels (and, when above 0, a new interval) of a row, which is valid again afterwards.
  bool ModifyAlarm(int32_t index, int32_t rising, int32_t falling, int32_t interval);
  bool DeleteAlarm(int32_t index);

 private:
  bool writable_ = false;
  SNMPSession *session_;  // not owned
};

}  // namespace wa
