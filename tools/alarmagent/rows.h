// The alarm table: one registry object threshold/entry.N per row, and the row at the next free
// index kept present as a blank, so that a SET of its status (2, create) has an object and an
// owner to reach.
//
// Row life cycle, by the status column: the blank shows 4; 2 turns it into a row under
// creation (and a new blank appears at the next index); 1 makes a complete row valid; 5 puts a
// valid row under modification; 4 deletes a row, which disappears with its file. Columns other
// than the status take writes only while their row is under creation or modification.
//
// Everything here runs on the agent's one thread.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/obj.h"
#include "runtime/queue.h"

namespace alarmagent {

// Status values of a row.
inline constexpr int32_t ROW_VALID = 1, ROW_CREATE = 2, ROW_INVALID = 4, ROW_MODIFY = 5;

// Room of the text columns, NUL included.
inline constexpr int VARIABLE_ROOM = 768;  // dotted text of an OID of up to 64 arcs
inline constexpr int OWNER_ROOM = 128;
inline constexpr int DESCRIPTION_ROOM = 256;

// One row's columns, as the state file keeps them.
struct AlarmRow {
  int32_t index = 0;
  int32_t interval = 0;
  std::string variable;
  int32_t sample_type = 0;
  int32_t startup_alarm = 0;
  int32_t rising = 0;
  int32_t falling = 0;
  int32_t permanence = 0;
  std::string owner;
  int32_t status = ROW_CREATE;
  int32_t severity = 0;
  std::string description;
};

// The agent's object list (threshold/misc and the rows).
rt::queue_node **alarm_objects();

// The threshold group directory below the registry root.
std::string group_dir();

// Creates threshold/entry.N for the row, its file written. false on failure (logged).
bool add_row(const AlarmRow &row);

// The rows of the list (the blank left out), in index order.
void list_rows(void (*each)(const AlarmRow &row, void *arg), void *arg);

// The next free index: where the blank lies. Set before the blank is made.
int32_t next_index();
void set_next_index(int32_t index);

// Creates the blank at the next index; false on failure (logged).
bool add_blank();

// The misc object's NextIndex item follows the next index (set by the misc module).
void set_next_index_listener(void (*listener)(int32_t next));

}  // namespace alarmagent
