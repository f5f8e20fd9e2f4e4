// Rows for the alarm agent to find at its start: its state file below the current $SBX_ROOT.
#pragma once

#include <string>

namespace sbxtest {

// Rows 1 and 3 under modification (status 5, so their columns take SETs), interval 60, owner
// "admin", watching the first file system's used space; the next index is 4.
extern const char *const ALARM_ROWS_1_3;

// Writes the state file "vltmealarms.dat" at the registry root with the text.
void write_alarm_state(const std::string &text);

}  // namespace sbxtest
