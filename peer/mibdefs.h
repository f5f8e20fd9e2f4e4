// The built-in MIB definition table and the mapping of OIDs to registry object files.
//
// mib_def_table lists the 86 definitions of the groups 10, 11 and 21; mib_pairs_table maps 70 of
// them to the object file and item that hold their value. get_mib_defs turns the mapped ones into
// mibdefsarray, sorted by OID, at start-up; afterwards the array never changes and any thread may
// read it. The item-index cache in mib_pairs_table is written only by the router receive thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/obj.h"
#include "runtime/oid.h"

namespace peer {

inline constexpr std::size_t MIB_NAME_SIZE = 80;
inline constexpr std::size_t MIB_DEF_ROWS = 86;
inline constexpr std::size_t MIB_PAIRS_COUNT = 70;

enum MibKind : uint8_t { SCALAR = 1, TABLE = 2 };

// A row of the compiled-in definition table: name, dotted OID, syntax, access and status words.
struct mib_def_row {
  const char *name;
  const char *oid;
  const char *syntax;
  const char *access;
  const char *status;
};

// Where one mapped MIB object lives: its item name (also the MIB name), the object file below
// the registry root without instance suffix, and whether it is a scalar or a table column.
struct mib_pairs_entry {
  char name[MIB_NAME_SIZE];
  int32_t item_index;     // -1 until the first lookup finds the item's position
  uint8_t instance_arcs;  // index arcs behind a column's OID (0 for a scalar)
  char object_file[MIB_NAME_SIZE];
  uint8_t kind;  // SCALAR or TABLE
};

struct mib_def {
  rt::oid_rec *oid;
  mib_pairs_entry *pairs;
  int syntax;  // rt::mib_syntax, rt::mib_access, rt::mib_status
  int access;
  int status;
};

struct mibdefs_entry {
  mib_def *def;
  const char *oid_text;  // the table row's text
};

extern const mib_def_row mib_def_table[MIB_DEF_ROWS + 1];  // ends with a row of nulls
extern mib_pairs_entry mib_pairs_table[MIB_PAIRS_COUNT];

// Builds mibdefsarray. 0, or -1 (logged) with the array left empty.
[[nodiscard]] int get_mib_defs();
// Frees the array (stop, tests).
void free_mib_defs();

// The sorted array and its count (0 before get_mib_defs or after a failure).
const mibdefs_entry *mibdefs_array();
int mibdefs_count();

// The definition that a GET or SET OID names, and the path of its object file (under the
// registry root, with the instance suffix of a table row). 0 or -1.
[[nodiscard]] int lookup_mib_def(const rt::oid_rec *request, std::string &path, mib_def **def);

// The record (free() it) and item position a GET or SET OID names. 0 or -1.
[[nodiscard]] int get_mib_obj(const rt::oid_rec *request, rt::obj_header **record, int *item_index);

// The position of the definition's item in a record (cached in the entry), or -1; `who` names
// the caller in the out-of-range line.
int find_def_item(mib_pairs_entry *pairs, const rt::obj_header *record, const char *who);

// A heap copy of the OID text of the first definition with that name, its kind in *kind; or null.
char *find_mib_oid(const char *name, int *kind);

// The mapping entry of a MIB object name, or null.
mib_pairs_entry *find_pairs_entry(const char *name);

void free_mib_def(mib_def *def);

}  // namespace peer
