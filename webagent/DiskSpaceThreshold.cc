/*
 * Turns a pair of disk-space levels into alarm rows, for one file system or for each in turn.
 * SetThresholds checks the numbers, fills in missing ones and narrows them; SetFileSystemAlarms
 * then looks up each row by watched OID, sample type and severity and changes, deletes or creates
 * it. ClearThresholds takes the same route to DeleteFileSystemAlarms. The two per-file-system
 * methods test neither the ranges nor IsWritable themselves and leave both to their callers.
 */
#include "webagent/DiskSpaceThreshold.h"

namespace wa {

namespace {

// vltHoFileSysEntry, 1.3.6.1.4.1.94761.11.2.4.1.1, and its columns.
const SnmpOid FILE_SYS_ENTRY = {1, 3, 6, 1, 4, 1, 94761, 11, 2, 4, 1, 1};
constexpr uint32_t FS_INDEX = 1;
constexpr uint32_t FS_DESC = 2;
constexpr uint32_t FS_PERCENT_SPACE_USED = 5;

constexpr int32_t SAMPLE_TYPE = 4;
constexpr int32_t STARTUP_ALARM = 1;
constexpr int32_t PERMANENCE = 2;
constexpr int32_t SEVERITY_WARNING = 4;
constexpr int32_t SEVERITY_CRITICAL = 6;

// Levels up to this need no row.
constexpr int64_t NO_ROW_LEVEL = 5;
constexpr int64_t CRITICAL_MIN = 3, CRITICAL_MAX = 99;
constexpr int64_t LEVEL_GAP = 3;  // warning at most critical - 3
constexpr int64_t RESET_GAP = 2;  // default reset: level - 2
constexpr int64_t INTERVAL_DEFAULT = 300;
constexpr int64_t INTERVAL_MAX = 604800;  // one week

constexpr char DESCRIPTION_SUFFIX[] = " disk space";

// Column 5 of file system 3 is the entry OID followed by 5 and 3. GetDescription relies on the
// index being the last part.
SnmpOid fs_cell(uint32_t column, uint32_t file_system) {
  SnmpOid oid = FILE_SYS_ENTRY;
  oid.insert(oid.end(), {column, file_system});
  return oid;
}

// The reset of a level: level - 2 when it is 0 or above that, never below 0.
int64_t reset_of(int64_t level, int64_t reset) {
  // For level 90, a reset of 0 or 89 becomes 88 and a reset of 50 stays; level 1 gives -1, which
  // the next line lifts to 0.
  if (reset == 0 || reset > level - RESET_GAP) reset = level - RESET_GAP;
  return reset < 0 ? 0 : reset;
}

}  // namespace

DiskSpaceThreshold::~DiskSpaceThreshold() = default;

template <typename Each>
bool DiskSpaceThreshold::ForEachFileSystem(Each each) {
  SnmpOid index_column = FILE_SYS_ENTRY;
  index_column.push_back(FS_INDEX);
  VarBind var;
  var.name = index_column;
  bool ok = false;
  // Each step continues from the name the last one left in var. The walk ends when that name
  // leaves the index column, as the next column's cells would otherwise be taken for indexes.
  while (GetNextVar(var) && SnmpOidPrefixEqual(var.name, index_column, index_column.size()) == 0) {
    ok = each(var.number);
    if (!ok) break;
  }
  return ok;
}

// With critical 95, a warning of 92 is accepted and 93 is refused. Refusal comes before any row is
// touched.
bool DiskSpaceThreshold::SetThresholds(int64_t file_system, int64_t warning, int64_t critical,
                                       int64_t warning_reset, int64_t critical_reset,
                                       int64_t interval) {
  if (!IsWritable()) return false;
  // Signed checks: a low critical level must not let any warning level through.
  if (critical < CRITICAL_MIN || critical > CRITICAL_MAX || warning > critical - LEVEL_GAP)
    return false;
  if (warning < 0) warning = 0;  // no row either way; keeps the numbers within 32 bits
  warning_reset = reset_of(warning, warning_reset);
  critical_reset = reset_of(critical, critical_reset);
  if (interval <= 0 || interval > INTERVAL_MAX) interval = INTERVAL_DEFAULT;
  // The casts lose nothing: by now warning is 0 to 96, critical 3 to 99, the resets 0 to 97 and
  // the interval at most 604800.
  auto set_one = [&](uint32_t fs) {
    return SetFileSystemAlarms(fs, static_cast<int32_t>(warning), static_cast<int32_t>(critical),
                               static_cast<int32_t>(warning_reset),
                               static_cast<int32_t>(critical_reset),
                               static_cast<int32_t>(interval));
  };
  // Tested before the range check, which would refuse the value -1.
  if (file_system == ALL_FILE_SYSTEMS) return ForEachFileSystem(set_one);
  // The cast below would wrap a larger number onto another file system: 4294967297 would become 1.
  if (file_system < 0 || file_system > UINT32_MAX) return false;  // no such file system
  return set_one(static_cast<uint32_t>(file_system));
}

bool DiskSpaceThreshold::ClearThresholds(int64_t file_system) {
  if (!IsWritable()) return false;
  auto delete_one = [&](uint32_t fs) { return DeleteFileSystemAlarms(fs); };
  if (file_system == ALL_FILE_SYSTEMS) return ForEachFileSystem(delete_one);
  if (file_system < 0 || file_system > UINT32_MAX) return false;
  return delete_one(static_cast<uint32_t>(file_system));
}

bool DiskSpaceThreshold::SetFileSystemAlarms(uint32_t file_system, int32_t warning,
                                             int32_t critical, int32_t warning_reset,
                                             int32_t critical_reset, int32_t interval) {
  const SnmpOid watched = fs_cell(FS_PERCENT_SPACE_USED, file_system);
  std::string description;
  bool described = false;
  // Fetches the description only when a row is really created, and once for both rows. The level
  // is the rising value and its reset the falling one.
  auto create = [&](int32_t rising, int32_t falling, int32_t severity) {
    if (!described) GetDescription(watched, description);
    described = true;
    return CreateAlarm(watched, description, rising, falling, interval, SAMPLE_TYPE, STARTUP_ALARM,
                       severity, PERMANENCE);
  };

  bool warning_ok = true;
  int32_t row = 0;
  // FindAlarm supplies the row number that ModifyAlarm and DeleteAlarm need, so row counts only
  // when it returns true. Warning 2 with critical 9 removes a warning row and changes or creates
  // the critical one.
  if (FindAlarm(watched, SAMPLE_TYPE, SEVERITY_WARNING, row))
    warning_ok = warning > NO_ROW_LEVEL ? ModifyAlarm(row, warning, warning_reset, interval)
                                        : DeleteAlarm(row);
  else if (warning > NO_ROW_LEVEL)
    warning_ok = create(warning, warning_reset, SEVERITY_WARNING);

  // Handled even if the warning row failed; the result then still reports the failure.
  bool critical_ok = true;
  if (FindAlarm(watched, SAMPLE_TYPE, SEVERITY_CRITICAL, row))
    critical_ok = warning > NO_ROW_LEVEL || critical > NO_ROW_LEVEL
                      ? ModifyAlarm(row, critical, critical_reset, interval)
                      : DeleteAlarm(row);
  else if (critical > NO_ROW_LEVEL)
    critical_ok = create(critical, critical_reset, SEVERITY_CRITICAL);
  return warning_ok && critical_ok;
}

bool DiskSpaceThreshold::DeleteFileSystemAlarms(uint32_t file_system) {
  const SnmpOid watched = fs_cell(FS_PERCENT_SPACE_USED, file_system);
  bool ok = true;
  int32_t row = 0;
  // A failed delete does not stop the loop, so the critical row is still tried.
  for (int32_t severity : {SEVERITY_WARNING, SEVERITY_CRITICAL})
    if (FindAlarm(watched, SAMPLE_TYPE, severity, row) && !DeleteAlarm(row)) ok = false;
  return ok;
}

void DiskSpaceThreshold::GetDescription(const SnmpOid &watched, std::string &description) {
  // Set first so that the caller has a usable text on either way out, including a reply that is
  // not an octet string.
  description = DESCRIPTION_SUFFIX;
  if (watched.empty()) return;
  VarBind name;
  if (GetVar(fs_cell(FS_DESC, watched.back()), name) && name.type == SNMP_OCTET_STRING)
    description = name.bytes + DESCRIPTION_SUFFIX;
}

}  // namespace wa
