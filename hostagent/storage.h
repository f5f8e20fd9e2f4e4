// Presence of the maker's storage drivers, tested before the software-version scan asks a
// driver for its version.
#pragma once

namespace hostagent {

// 1 when the driver is present, else 0:
//   "vltarray"  a line of /proc/devices contains "ida";
//   "vltsa"     a line of /proc/devices contains "vltsa";
//   "vltfc"     /proc/scsi/vltfcTS can be opened for reading.
// 0 for any other name (nothing is read) and when the file cannot be opened.
int storage_driver_present(const char *driver);

}  // namespace hostagent
