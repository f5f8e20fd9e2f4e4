// The disk-space levels of a file system as two rows of the alarm table: a warning row
// (severity 4) and a critical row (severity 6), both watching the file system's
// vltHoFileSysPercentSpaceUsed with sample type 4.
//
// Made for one posted form and dropped after it, on the page road under the page mutex.
#pragma once

#include <cstdint>
#include <string>

#include "webagent/Threshold.h"

namespace wa {

// The file-system index that stands for every file system the host agent lists.
inline constexpr int64_t ALL_FILE_SYSTEMS = -1;

class DiskSpaceThreshold : public Threshold {
 public:
  explicit DiskSpaceThreshold(SNMPSession *session) : Threshold(session) {}
  ~DiskSpaceThreshold() override;

  // Checks the levels (3 <= critical <= 99, warning <= critical - 3), fills in the resets
  // (level - 2 when 0 or above that, never below 0) and the interval (300 when not 1 to 604800),
  // then sets both rows of the file system, or of every one for ALL_FILE_SYSTEMS (stopping at
  // the first failure; false when there is none). False when not writable or refused.
  bool SetThresholds(int64_t file_system, int64_t warning, int64_t critical, int64_t warning_reset,
                     int64_t critical_reset, int64_t interval);
  // Deletes both rows of the file system, or of every one for ALL_FILE_SYSTEMS.
  bool ClearThresholds(int64_t file_system);

  // Both rows of one file system, the numbers already checked: a level above 5 makes or
  // changes its row, a lower one deletes it (the critical row stays while the warning level is
  // above 5).
  bool SetFileSystemAlarms(uint32_t file_system, int32_t warning, int32_t critical,
                           int32_t warning_reset, int32_t critical_reset, int32_t interval);
  // Deletes the rows of one file system that exist; a missing row is no failure.
  bool DeleteFileSystemAlarms(uint32_t file_system);
  // The file system's vltHoFileSysDesc and " disk space"; only " disk space" when the GET fails.
  void GetDescription(const SnmpOid &watched, std::string &description);

 private:
  // Calls each for every file system of vltHoFileSysIndex while it succeeds: the last result,
  // false when there is none.
  template <typename Each>
  bool ForEachFileSystem(Each each);
};

}  // namespace wa
