// The alarm agent's state file "vltmealarms.dat" at the registry root, outside the threshold
// group directory that every start empties: the next index and every row but the blank, so
// that the rows outlive the agent's restart.
//
// A text file of lines; texts are written in hexadecimal ("-" when empty):
//   next <index>
//   row <index> <interval> <variable> <sample type> <startup alarm> <rising> <falling>
//       <permanence> <owner> <status> <severity> <description>   (one line)
//
// Called on the agent's one thread only.
#pragma once

#include <string>

namespace alarmagent {

inline constexpr const char *STATE_FILE = "vltmealarms.dat";

// Writes the state file from the rows of the object list; false when that failed (logged).
bool save_state();

// Reads the state file: creates its rows and sets the next index (past every row). A missing
// file leaves the table empty; a malformed line is logged and skipped.
void load_state();

}  // namespace alarmagent
