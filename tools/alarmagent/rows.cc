/*
 * Keeps the alarm table as registry objects and decides which writes a peer may make to it.
 * COLUMN_DEFS ties a column to its place in RowValues, its range and its handler, and
 * create_row_obj builds an object's items from it. Writes arrive in column_set or status_set, are
 * checked, and reach the row's file and the state file through keep. The next index is shared
 * state: add_blank puts the blank there, and turning the blank into a row moves it on. At start
 * the stored rows come first, then the next index, then the blank.
 */
#include "tools/alarmagent/rows.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstddef>
#include <cstring>
#include <utility>
#include <vector>

#include "runtime/framework.h"
#include "runtime/log.h"
#include "runtime/paths.h"
#include "tools/alarmagent/store.h"

namespace alarmagent {

namespace {

// Head of a circular list: list_rows walks until it meets this node again. Null while the list is
// empty.
rt::queue_node *g_objects = nullptr;
int32_t g_next = 1;
void (*g_next_listener)(int32_t) = nullptr;

// The columns, in the order of their items (every row file lists them alike, as the peer's
// item-position cache expects).
enum Column {
  // These numbers are the item ids and also the subscripts of COLUMN_DEFS, so a column added here
  // needs its entry at the same place there.
  C_INDEX,
  C_INTERVAL,
  C_VARIABLE,
  C_SAMPLE_TYPE,
  C_VALUE,
  C_STARTUP,
  C_RISING,
  C_FALLING,
  C_PERMANENCE,
  C_OWNER,
  C_STATUS,
  C_SEVERITY,
  C_DESCRIPTION,
  COLUMNS
};

constexpr int NUMBER = 4;

// The variable of a row that watches nothing yet: an OID text has to stay answerable.
constexpr const char *NO_VARIABLE = "0.0";

// The value area of a row.
struct RowValues {
  rt::le_i32 index, interval;
  char variable[VARIABLE_ROOM];
  rt::le_i32 sample_type, value, startup, rising, falling, permanence;
  char owner[OWNER_ROOM];
  rt::le_i32 status, severity;
  char description[DESCRIPTION_ROOM];
};

// A settable number's range.
struct Range {
  int32_t min, max;
};

int column_set(int op, rt::obj_header *row, rt::obj_item *item, const unsigned char *value,
               int length);
int status_set(int op, rt::obj_header *row, rt::obj_item *item, const unsigned char *value,
               int length);

struct ColumnDef {
  const char *name;
  int type;
  // Bytes of the value's field in RowValues. set_text clears this many, so a larger figure would
  // wipe the field behind it.
  int room;
  std::size_t offset;
  int access;
  Range range;  // numbers only
  rt::obj_set_handler handler;
};

constexpr int32_t I32_MIN = INT32_MIN, I32_MAX = INT32_MAX;

const ColumnDef COLUMN_DEFS[COLUMNS] = {
    {"vltMeAlarmIndex",
     rt::ITEM_SIGNED,
     NUMBER,
     offsetof(RowValues, index),
     rt::ACCESS_RD,
     {0, 0},
     nullptr},
    // Seconds between samples: up to one week.
    {"vltMeAlarmInterval",
     rt::ITEM_SIGNED,
     NUMBER,
     offsetof(RowValues, interval),
     rt::ACCESS_RDWR,
     {1, 604800},
     column_set},
    {"vltMeAlarmVariable",
     rt::ITEM_OID,
     VARIABLE_ROOM,
     offsetof(RowValues, variable),
     rt::ACCESS_RDWR,
     {0, 0},
     column_set},
    {"vltMeAlarmSampleType",
     rt::ITEM_SIGNED,
     NUMBER,
     offsetof(RowValues, sample_type),
     rt::ACCESS_RDWR,
     {1, 4},
     column_set},
    {"vltMeAlarmValue",
     rt::ITEM_SIGNED,
     NUMBER,
     offsetof(RowValues, value),
     rt::ACCESS_RD,
     {0, 0},
     nullptr},
    {"vltMeAlarmStartupAlarm",
     rt::ITEM_SIGNED,
     NUMBER,
     offsetof(RowValues, startup),
     rt::ACCESS_RDWR,
     {1, 3},
     column_set},
    {"vltMeAlarmRisingThreshold",
     rt::ITEM_SIGNED,
     NUMBER,
     offsetof(RowValues, rising),
     rt::ACCESS_RDWR,
     {I32_MIN, I32_MAX},
     column_set},
    {"vltMeAlarmFallingThreshold",
     rt::ITEM_SIGNED,
     NUMBER,
     offsetof(RowValues, falling),
     rt::ACCESS_RDWR,
     {I32_MIN, I32_MAX},
     column_set},
    {"vltMeAlarmPermanence",
     rt::ITEM_SIGNED,
     NUMBER,
     offsetof(RowValues, permanence),
     rt::ACCESS_RDWR,
     {1, 2},
     column_set},
    {"vltMeAlarmOwner",
     rt::ITEM_STRING,
     OWNER_ROOM,
     offsetof(RowValues, owner),
     rt::ACCESS_RDWR,
     {0, 0},
     column_set},
    {"vltMeAlarmStatus",
     rt::ITEM_SIGNED,
     NUMBER,
     offsetof(RowValues, status),
     rt::ACCESS_RDWR,
     {ROW_VALID, ROW_MODIFY},
     status_set},
    {"vltMeAlarmSeverity",
     rt::ITEM_SIGNED,
     NUMBER,
     offsetof(RowValues, severity),
     rt::ACCESS_RDWR,
     {1, 7},
     column_set},
    {"vltMeAlarmExtendedDescription",
     rt::ITEM_STRING,
     DESCRIPTION_ROOM,
     offsetof(RowValues, description),
     rt::ACCESS_RDWR,
     {0, 0},
     column_set},
};

// A number as the peer sends it: 4 bytes, little-endian.
int32_t int_of(const unsigned char *value) {
  // The caller must have checked that 4 bytes are there; the copy works at any alignment.
  rt::le_i32 v;
  std::memcpy(v.b, value, sizeof v.b);
  return v.get();
}

rt::obj_item *column(rt::obj_header *row, int c) { return rt::obj_items(row) + c; }
int32_t number_of(rt::obj_header *row, int c) { return rt::obj_item_i32(column(row, c)); }
std::string text_of(rt::obj_header *row, int c) {
  return std::string(rt::obj_item_text(column(row, c)));
}

// Clears the whole room first, so that nothing of a longer old text stays behind and a NUL follows
// the new one. A text that does not fit is cut: with a room of 128, 127 bytes are copied.
void set_text(rt::obj_item *item, const std::string &text) {
  unsigned char *at = rt::obj_item_value(item);
  std::size_t room = item->max_length.get();
  std::memset(at, 0, room);
  std::memcpy(at, text.data(), text.size() < room ? text.size() : room - 1);
}

// An array, not a pointer, so that sizeof gives its length: 17 with the NUL, hence the 16
// characters compared in is_row_name.
constexpr const char ROW_PREFIX[] = "threshold/entry.";

bool is_row_name(const char *reg_name) {
  return std::strncmp(reg_name, ROW_PREFIX, sizeof ROW_PREFIX - 1) == 0;
}

bool row_exists(int32_t index) {
  return rt::find_obj(g_objects, 0, (ROW_PREFIX + std::to_string(index)).c_str()) != nullptr;
}

// Dotted text of two or more arcs, each a number of 32 bits.
bool valid_oid_text(const char *text, std::size_t length) {
  // "1.3" passes with two arcs, "1" has too few, and "1..3" stops at an arc without digits. An
  // empty text has no arcs and fails.
  int arcs = 0;
  std::size_t i = 0;
  while (i < length) {
    uint64_t arc = 0;
    std::size_t digits = 0;
    for (; i < length && std::isdigit(static_cast<unsigned char>(text[i])); ++i, ++digits) {
      arc = arc * 10 + static_cast<uint64_t>(text[i] - '0');
      // Tested after each digit, so arc is below 2^32 at each multiplication and 64 bits cannot
      // overflow, however many digits follow.
      if (arc > UINT32_MAX) return false;
    }
    if (digits == 0) return false;
    ++arcs;
    if (i == length) break;
    // Steps over the dot and refuses one at the very end, as in "1.3.".
    if (text[i] != '.' || ++i == length) return false;
  }
  return arcs >= 2;
}

bool printable(const unsigned char *value, int length) {
  for (int i = 0; i < length; ++i)
    if (value[i] < 0x20 || value[i] > 0x7e) return false;
  return true;
}

// The checks of one column's new value: its type, then its range.
bool value_fits(int c, const rt::obj_item *item, const unsigned char *value, int length) {
  const ColumnDef &d = COLUMN_DEFS[c];
  if (d.type == rt::ITEM_SIGNED) {
    if (length != NUMBER) return false;
    int32_t v = int_of(value);
    return v >= d.range.min && v <= d.range.max;
  }
  // The length stays below the room to leave a byte for the NUL. Length 0 gets through: it clears
  // a string column, while an OID of that length is refused by valid_oid_text.
  if (length < 0 || length >= item->max_length.get()) return false;
  if (d.type == rt::ITEM_OID) {
    // The peer hands an OID over as its dotted text with the NUL.
    std::size_t n =
        strnlen(reinterpret_cast<const char *>(value), static_cast<std::size_t>(length));
    return valid_oid_text(reinterpret_cast<const char *>(value), n);
  }
  return printable(value, length);
}

// A row may be made valid once every column it needs holds a value in range.
bool row_complete(rt::obj_header *row) {
  // Each of these has a minimum of 1, so a 0 in one of them keeps the row from becoming valid. The
  // thresholds are not listed because their range takes in every 32-bit value.
  for (int c : {C_INTERVAL, C_SAMPLE_TYPE, C_STARTUP, C_PERMANENCE, C_SEVERITY}) {
    int32_t v = number_of(row, c);
    if (v < COLUMN_DEFS[c].range.min || v > COLUMN_DEFS[c].range.max) return false;
  }
  std::string variable = text_of(row, C_VARIABLE);
  // "0.0" would pass as OID text, so it is ruled out by comparison. The order of the thresholds is
  // checked only here, which lets them be set one at a time: falling 20 with rising 10 may stand
  // during modification but cannot become valid.
  return variable != NO_VARIABLE && valid_oid_text(variable.data(), variable.size()) &&
         number_of(row, C_FALLING) <= number_of(row, C_RISING);
}

// Writes the row's file and the state file after a change. false when either failed (logged).
bool keep(rt::obj_header *row) {
  bool ok = rt::log_data(row) == 0;
  // save_state stands first so that it runs even when the row's own file failed.
  return save_state() && ok;
}

// Serves real rows and the blank alike. It writes no file: the callers fill in the remaining
// columns and then call log_data.
rt::obj_header *create_row_obj(int32_t index) {
  std::string path = group_dir() + "/entry." + std::to_string(index);
  rt::obj_header *row =
      rt::create_obj(&g_objects, rt::next_obj_id(), path.c_str(), 1, sizeof(RowValues), COLUMNS);
  if (row == nullptr) {
    rt::agentlog_printf("%s: cannot create the object of row %d\n", rt::agent_program_name(),
                        index);
    return nullptr;
  }
  unsigned char *values = rt::obj_values(row);
  // The item id is the column number, which column_set reads back to find the entry in
  // COLUMN_DEFS.
  for (int c = 0; c < COLUMNS; ++c) {
    const ColumnDef &d = COLUMN_DEFS[c];
    (void)rt::define_item(c, column(row, c), d.name, d.room, d.type, d.access, rt::STATUS_ENABLED,
                          values + d.offset, d.handler);
  }
  rt::obj_item_set_i32(column(row, C_INDEX), index);
  set_text(column(row, C_VARIABLE), NO_VARIABLE);
  return row;
}

void advance_next() {
  // Indexes are handed out upwards, never again while the agent lives on: a manager that
  // reserved an index sees a new one at once. At the top the lowest free one is taken.
  int32_t next = g_next;
  // With the next index at 4 and rows 5 and 6 present, the result is 7. The step comes before the
  // test, so the present index is passed over first.
  do {
    next = next == I32_MAX ? 1 : next + 1;
  } while (row_exists(next));
  set_next_index(next);
}

// Called for the check and the apply pass; only OP_SET writes, 1 accepts and -1 refuses. The blank
// has status 4, so it takes no column until its status is set to 2.
int column_set(int op, rt::obj_header *row, rt::obj_item *item, const unsigned char *value,
               int length) {
  int c = item->item_id.get();
  int32_t status = number_of(row, C_STATUS);
  if (c <= C_INDEX || c >= COLUMNS || (status != ROW_CREATE && status != ROW_MODIFY)) return -1;
  if (!value_fits(c, item, value, length)) return -1;
  if (op != rt::OP_SET) return 1;
  unsigned char *at = rt::obj_item_value(item);
  // Copies the item's full room, not just its text, so that the restore below brings back every
  // byte.
  const std::vector<unsigned char> old(at, at + item->max_length.get());
  if (COLUMN_DEFS[c].type == rt::ITEM_SIGNED) {
    rt::obj_item_set_i32(item, int_of(value));
  } else {
    set_text(item, std::string(reinterpret_cast<const char *>(value),
                               strnlen(reinterpret_cast<const char *>(value),
                                       static_cast<std::size_t>(length))));
  }
  if (keep(row)) return 1;
  // What cannot be kept is refused, and a refused SET leaves the row as it was.
  std::memcpy(at, old.data(), old.size());
  (void)keep(row);
  return -1;
}

// Judges the pair of present and wanted status on both passes and acts on the apply pass only. A
// value without a case, such as 3, is refused.
int status_set(int op, rt::obj_header *row, rt::obj_item *item, const unsigned char *value,
               int length) {
  if (length != NUMBER) return -1;
  const int32_t want = int_of(value);
  const int32_t now = rt::obj_item_i32(item);
  bool ok = false;
  switch (want) {
    case ROW_CREATE:
      // Only the blank can be created: when two managers ask for the same index, the second finds
      // status 2 and is refused.
      ok = now == ROW_INVALID;
      break;
    case ROW_VALID:
      // A row that is valid already is accepted without another look at its columns.
      ok = now == ROW_VALID || ((now == ROW_CREATE || now == ROW_MODIFY) && row_complete(row));
      break;
    case ROW_MODIFY:
      ok = now == ROW_VALID || now == ROW_MODIFY;
      break;
    case ROW_INVALID:
      ok = now == ROW_VALID || now == ROW_CREATE || now == ROW_MODIFY;
      break;
    default:
      break;
  }
  if (!ok) return -1;
  // Setting the status a row already has succeeds here without touching a file.
  if (op != rt::OP_SET || want == now) return 1;
  if (want == ROW_INVALID) {
    (void)rt::delete_obj(&g_objects, row, 0);  // the row and its file go
    // row and item must not be used after the deletion, so this branch returns without keep; the
    // state file is written from the rows still listed.
    return save_state() ? 1 : -1;
  }
  rt::obj_item_set_i32(item, want);
  // now holds the status from before the write, which tells a creation from the other changes.
  // Creating row 7 moves the next index to 8, if that is free, and puts the blank there; keep then
  // saves the new index along with the row.
  if (now == ROW_INVALID) {
    advance_next();
    if (!add_blank()) return -1;
  }
  return keep(row) ? 1 : -1;
}

}  // namespace

rt::queue_node **alarm_objects() { return &g_objects; }

std::string group_dir() { return rt::suite_path(rt::REGISTRY_ROOT) + "/threshold"; }

// Brings back a row with its stored status. It writes the row's own file but not the state file,
// which load_state is still reading while it calls this.
bool add_row(const AlarmRow &r) {
  if (!r.variable.empty() && !valid_oid_text(r.variable.data(), r.variable.size())) return false;
  rt::obj_header *row = create_row_obj(r.index);
  if (row == nullptr) return false;
  rt::obj_item_set_i32(column(row, C_INTERVAL), r.interval);
  // An empty variable leaves the "0.0" from create_row_obj in place.
  if (!r.variable.empty()) set_text(column(row, C_VARIABLE), r.variable);
  rt::obj_item_set_i32(column(row, C_SAMPLE_TYPE), r.sample_type);
  rt::obj_item_set_i32(column(row, C_STARTUP), r.startup_alarm);
  rt::obj_item_set_i32(column(row, C_RISING), r.rising);
  rt::obj_item_set_i32(column(row, C_FALLING), r.falling);
  rt::obj_item_set_i32(column(row, C_PERMANENCE), r.permanence);
  set_text(column(row, C_OWNER), r.owner);
  rt::obj_item_set_i32(column(row, C_STATUS), r.status);
  rt::obj_item_set_i32(column(row, C_SEVERITY), r.severity);
  set_text(column(row, C_DESCRIPTION), r.description);
  return rt::log_data(row) == 0;
}

bool add_blank() {
  // The next index can lie on an existing row, for example after load_state has wrapped it to 1;
  // the blank needs a free one.
  if (row_exists(g_next)) advance_next();
  rt::obj_header *row = create_row_obj(g_next);
  if (row == nullptr) return false;
  rt::obj_item_set_i32(column(row, C_STATUS), ROW_INVALID);
  return rt::log_data(row) == 0;
}

void list_rows(void (*each)(const AlarmRow &row, void *arg), void *arg) {
  rt::queue_node *n = g_objects;
  if (n == nullptr) return;
  // Rows are copied out before the first callback, so they can be sorted and the callbacks do not
  // depend on the list staying unchanged.
  std::vector<AlarmRow> rows;
  do {
    auto *o = static_cast<rt::obj_header *>(n->data);
    // The list holds other objects too, so the name is tested before a column is read.
    if (is_row_name(o->reg_name) && number_of(o, C_STATUS) != ROW_INVALID) {
      AlarmRow r;
      r.index = number_of(o, C_INDEX);
      r.interval = number_of(o, C_INTERVAL);
      r.variable = text_of(o, C_VARIABLE);
      r.sample_type = number_of(o, C_SAMPLE_TYPE);
      r.startup_alarm = number_of(o, C_STARTUP);
      r.rising = number_of(o, C_RISING);
      r.falling = number_of(o, C_FALLING);
      r.permanence = number_of(o, C_PERMANENCE);
      r.owner = text_of(o, C_OWNER);
      r.status = number_of(o, C_STATUS);
      r.severity = number_of(o, C_SEVERITY);
      r.description = text_of(o, C_DESCRIPTION);
      rows.push_back(std::move(r));
    }
    n = n->next;
  } while (n != g_objects);
  std::sort(rows.begin(), rows.end(),
            [](const AlarmRow &a, const AlarmRow &b) { return a.index < b.index; });
  for (const AlarmRow &r : rows) each(r, arg);
}

int32_t next_index() { return g_next; }

// Takes the index as given; whether it is free is tested in add_blank.
void set_next_index(int32_t index) {
  g_next = index;
  if (g_next_listener != nullptr) g_next_listener(index);
}

void set_next_index_listener(void (*listener)(int32_t next)) { g_next_listener = listener; }

}  // namespace alarmagent
