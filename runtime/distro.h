// Which Linux distribution this is, recognised once from the text of /etc/issue.
//
// Red Hat 6.2, 7.1 and 7.2, SuSE 7.0, 7.2 and SLES-7 and Caldera 3.1 and 3.1.1 are known; the
// snmpd.conf search path depends on the answer. Not thread-safe: detection runs on the thread
// that first asks.
#pragma once

namespace rt {

enum DistroStatus {
  DISTRO_RECOGNISED = 0,
  DISTRO_NO_ISSUE = 1,  // /etc/issue cannot be opened
  DISTRO_UNKNOWN = 2,
};

struct Distribution {
  char name[16] = "Unknown";  // "RedHat", "SuSE", "Caldera" once recognised
  char version[16] = "";      // "6.2", "SLES-7", "3.1.1", ...; empty while not recognised
  int status = DISTRO_UNKNOWN;
  bool detected = false;
};

// Detects the distribution into d the first time; later calls return the stored status.
int get_distribution(Distribution &d);
// 1 when name and version equal the detected ones (detecting first if needed), else 0.
int is_distribution(Distribution &d, const char *name, const char *version);

// The same on the process-wide record of the SNMP helpers.
int get_distribution();
int is_distribution(const char *name, const char *version);

}  // namespace rt
