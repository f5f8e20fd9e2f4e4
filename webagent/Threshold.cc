/*
 * Turns alarm-table operations into SNMP requests on one borrowed session. Request sends a single
 * variable, and the get, set and match helpers all go through it; CreateAlarm also sends a whole
 * row's columns in one request. A new row takes three steps: its index is reserved under creation,
 * its columns are written, then its status is made valid. The index reserved last is shared by the
 * whole process, so callers must hold the page mutex.
 */
#include "webagent/Threshold.h"

#include <unistd.h>

#include "webagent/SNMPSession.h"
#include "webagent/SnmpRequest.h"
#include "webagent/TagRegistry.h"
#include "webagent/VeltraTagAbstract.h"

namespace wa {

namespace {

// vltMeAlarm, 1.3.6.1.4.1.94761.10.2.2.
const SnmpOid ALARM_GROUP = {1, 3, 6, 1, 4, 1, 94761, 10, 2, 2};
constexpr uint32_t NEXT_INDEX = 1;
constexpr uint32_t ENTRY[] = {2, 1};  // vltMeAlarmTable.vltMeAlarmEntry

// Sub-ids of the entry's columns used here. They go into the OIDs as they are, so the gap at 5 has
// to stay.
enum Column : uint32_t {
  COL_INDEX = 1,
  COL_INTERVAL = 2,
  COL_VARIABLE = 3,
  COL_SAMPLE_TYPE = 4,
  COL_STARTUP_ALARM = 6,
  COL_RISING = 7,
  COL_FALLING = 8,
  COL_PERMANENCE = 9,
  COL_OWNER = 10,
  COL_STATUS = 11,
  COL_SEVERITY = 12,
  COL_DESCRIPTION = 13,
};

constexpr int FREE_INDEX_ATTEMPTS = 3;

// The row index this process reserved last; -2 before the first, -1 after a failed search.
// Guarded by the page mutex.
int32_t last_index = -2;

// The number travels in an unsigned field: -1 is stored as 4294967295, and MatchInteger casts its
// expected value the same way before comparing.
VarBind integer_var(const SnmpOid &oid, int32_t value) {
  VarBind var;
  var.name = oid;
  var.type = SNMP_INTEGER;
  var.number = static_cast<uint32_t>(value);
  return var;
}

VarBind oid_var(const SnmpOid &oid, const SnmpOid &value) {
  VarBind var;
  var.name = oid;
  var.type = SNMP_OBJECT_ID;
  var.oid_value = value;
  return var;
}

VarBind string_var(const SnmpOid &oid, const std::string &value) {
  VarBind var;
  var.name = oid;
  var.type = SNMP_OCTET_STRING;
  var.bytes = value;
  return var;
}

}  // namespace

SnmpOid AlarmNextIndexOid() {
  SnmpOid oid = ALARM_GROUP;
  oid.insert(oid.end(), {NEXT_INDEX, 0});
  return oid;
}

SnmpOid AlarmColumnOid(uint32_t column) {
  SnmpOid oid = ALARM_GROUP;
  oid.insert(oid.end(), std::begin(ENTRY), std::end(ENTRY));
  oid.push_back(column);
  return oid;
}

SnmpOid AlarmCellOid(uint32_t column, int32_t row) {
  SnmpOid oid = AlarmColumnOid(column);
  oid.push_back(static_cast<uint32_t>(row));
  return oid;
}

Threshold::Threshold(SNMPSession *session) : session_(session) {
  if (TagExists(ALARM_STATUS_TAG)) writable_ = FindTag(ALARM_STATUS_TAG)->IsWritable();
}

Threshold::~Threshold() = default;

// Sends a copy, so var keeps its content when the request fails. The null check makes every helper
// built on this fail without a session.
bool Threshold::Request(VarBind &var, uint8_t type) {
  if (session_ == nullptr) return false;
  VarBindList list{var};
  int status = 0, index = 0;
  if (!SnmpRequest(session_->GetHandle(), type, list, status, index) || status != 0) return false;
  var = std::move(list.front());
  return true;
}

bool Threshold::GetVar(const SnmpOid &oid, VarBind &var) {
  var = VarBind();
  var.name = oid;
  return Request(var, SNMP_REQUEST_GET);
}

// The asked name is kept aside because the answer overwrites it, and an empty one is refused since
// size() - 1 would wrap. Comparing without the last sub-id lets a walk go from row 3 to row 4 of a
// column and ends it at the next column.
bool Threshold::GetNextVar(VarBind &var) {
  const SnmpOid asked = var.name;
  if (asked.empty() || !Request(var, SNMP_REQUEST_GETNEXT)) return false;
  return SnmpOidPrefixEqual(var.name, asked, asked.size() - 1) == 0;
}

bool Threshold::SetInteger(const SnmpOid &oid, int32_t value) {
  VarBind var = integer_var(oid, value);
  return Request(var, SNMP_REQUEST_SET);
}

bool Threshold::MatchInteger(const SnmpOid &oid, int32_t value) {
  VarBind var;
  return GetVar(oid, var) && var.type == SNMP_INTEGER && var.number == static_cast<uint32_t>(value);
}

bool Threshold::MatchOid(const SnmpOid &oid, const SnmpOid &value) {
  VarBind var;
  return GetVar(oid, var) && var.type == SNMP_OBJECT_ID &&
         SnmpOidCompare(var.oid_value, value) == 0;
}

bool Threshold::MatchString(const SnmpOid &oid, const std::string &value) {
  // Whole texts: a shorter or longer owner is another manager's.
  VarBind var;
  return GetVar(oid, var) && var.type == SNMP_OCTET_STRING && var.bytes == value;
}

int32_t Threshold::FindFreeAlarmIndex() {
  for (int attempt = 0; attempt < FREE_INDEX_ATTEMPTS; ++attempt) {
    VarBind next;
    if (!GetVar(AlarmNextIndexOid(), next) || next.type != SNMP_INTEGER) continue;
    const int32_t index = static_cast<int32_t>(next.number);
    if (index == last_index) {
      // Another manager may not have taken ours yet: give the table a moment to move on.
      sleep(1);
      continue;
    }
    if (SetInteger(AlarmCellOid(COL_STATUS, index), ALARM_CREATE_REQUEST)) {
      last_index = index;
      return index;
    }
  }
  // Forgetting the last index lets a later call accept it again. If 7 was reserved last and is
  // offered three times, this call sleeps about three seconds and fails, but the next one may
  // reserve 7.
  last_index = -1;
  return -1;
}

// Walks the index column and tests each row with up to five GETs, stopping at the first mismatch.
// The caller's index is set only on a match.
bool Threshold::FindAlarm(const SnmpOid &watched, int32_t sample_type, int32_t severity,
                          int32_t &index) {
  const SnmpOid column = AlarmColumnOid(COL_INDEX);
  VarBind var;
  var.name = column;
  while (GetNextVar(var)) {
    // The first request names the bare column, so GetNextVar compares only up to the entry: with
    // no rows it would let a cell of column 2 through.
    if (SnmpOidPrefixEqual(var.name, column, column.size()) != 0) return false;  // left the column
    const int32_t row = static_cast<int32_t>(var.number);
    if (MatchInteger(AlarmCellOid(COL_STATUS, row), ALARM_VALID) &&
        MatchString(AlarmCellOid(COL_OWNER, row), ALARM_OWNER) &&
        MatchOid(AlarmCellOid(COL_VARIABLE, row), watched) &&
        MatchInteger(AlarmCellOid(COL_SAMPLE_TYPE, row), sample_type) &&
        MatchInteger(AlarmCellOid(COL_SEVERITY, row), severity)) {
      index = row;
      return true;
    }
  }
  return false;
}

bool Threshold::CreateAlarm(const SnmpOid &watched, const std::string &description, int32_t rising,
                            int32_t falling, int32_t interval, int32_t sample_type,
                            int32_t startup_alarm, int32_t severity, int32_t permanence) {
  if (!writable_) return false;
  const int32_t index = FindFreeAlarmIndex();
  // A null session ends here too, because the search fails through Request; session_ can therefore
  // be used directly below.
  if (index == -1) return false;
  // The status is not among these columns: the row becomes valid in a request of its own, after
  // all ten were accepted.
  VarBindList row = {
      integer_var(AlarmCellOid(COL_INTERVAL, index), interval),
      oid_var(AlarmCellOid(COL_VARIABLE, index), watched),
      integer_var(AlarmCellOid(COL_SAMPLE_TYPE, index), sample_type),
      integer_var(AlarmCellOid(COL_STARTUP_ALARM, index), startup_alarm),
      integer_var(AlarmCellOid(COL_RISING, index), rising),
      integer_var(AlarmCellOid(COL_FALLING, index), falling),
      integer_var(AlarmCellOid(COL_PERMANENCE, index), permanence),
      string_var(AlarmCellOid(COL_OWNER, index), ALARM_OWNER),
      integer_var(AlarmCellOid(COL_SEVERITY, index), severity),
      string_var(AlarmCellOid(COL_DESCRIPTION, index), description),
  };
  int status = 0, error_index = 0;
  // The request stops at the first refused column. A row that is not made valid goes again:
  // left under creation it would hold its index and never be found as ours.
  if (SnmpRequest(session_->GetHandle(), SNMP_REQUEST_SET, row, status, error_index) &&
      status == 0 && SetInteger(AlarmCellOid(COL_STATUS, index), ALARM_VALID))
    return true;
  (void)SetInteger(AlarmCellOid(COL_STATUS, index), ALARM_DELETE);
  return false;
}

// Columns are written one by one and the first refusal skips the rest, so after false the row may
// hold both new and old levels. An interval of 0 or less keeps the present one.
bool Threshold::ModifyAlarm(int32_t index, int32_t rising, int32_t falling, int32_t interval) {
  if (!writable_) return false;
  if (!SetInteger(AlarmCellOid(COL_STATUS, index), ALARM_UNDER_MODIFICATION)) return false;
  bool ok = SetInteger(AlarmCellOid(COL_FALLING, index), falling) &&
            SetInteger(AlarmCellOid(COL_RISING, index), rising) &&
            (interval <= 0 || SetInteger(AlarmCellOid(COL_INTERVAL, index), interval));
  // Valid again in every case; a row the table will not take back counts as a failure too.
  if (!SetInteger(AlarmCellOid(COL_STATUS, index), ALARM_VALID)) ok = false;
  return ok;
}

bool Threshold::DeleteAlarm(int32_t index) {
  if (!writable_) return false;
  // Straight to delete: a row zeroed and made valid first would raise alarms at level 0.
  return SetInteger(AlarmCellOid(COL_STATUS, index), ALARM_DELETE);
}

}  // namespace wa
