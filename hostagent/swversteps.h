// The steps of the software-version scan, shared by the files of the module.
#pragma once

#include <cstdint>
#include <string>

#include "hostagent/swver.h"

namespace hostagent {

// The value-area template of a firmware component of the built-in table, or null.
const SwverValues *firmware_template(const char *name);

// Copies text into a field of `size` bytes, cut to at most `max` characters (max < size),
// clearing the rest of the field.
void swver_put_text(char *field, size_t size, const char *text, size_t max);

// A "name|version|summary" line of the package and adapter-driver commands: split at the first
// two "|" (the summary is the rest of the line; missing fields are empty), each field cut to the
// characters its item holds (127, 50, 127).
struct SwverLine {
  std::string name, version, summary;
};
SwverLine swver_split_line(const std::string &text);

// The entry named `name`, or null.
SwverEntry *swver_find(const char *name);

// The entry named `name`, created when missing (a failure logs PEER3023 with "create"), marked
// seen, then updated; a failed update logs PEER3023 with "update OS swver" and `description`.
// 0 or -1.
[[nodiscard]] int swver_found(const char *name, const char *version, const char *description,
                              int32_t type, int32_t status);

// Step 1: the firmware rows, made when the table is empty. 0 or -1 (logged).
[[nodiscard]] int swver_firmware_rows();

// Step 6: the firmware variable read from the ROM into the rows of type firmware. 0 or -1.
[[nodiscard]] int swver_firmware_versions();

// Step 5: the versions of the storage drivers that are present. 0 or -1 (logged).
[[nodiscard]] int swver_storage_drivers();

}  // namespace hostagent
