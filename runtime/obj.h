// Registry objects: one contiguous record of a header, item descriptors and a value area, the
// same in memory and in the object's file below the registry root.
//
// An agent owns its records (one thread) and rewrites a record's file with log_data after every
// change; the peer manager reads files with read_obj_file and owns the copy it gets. Records are
// malloc'ed: read_obj_file's copy is released with free(), listed records with delete_obj.
// The 4-byte pointer slots of the header hold 0: use obj_items() and obj_values().
#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>

#include "runtime/fd.h"
#include "runtime/le.h"
#include "runtime/queue.h"

namespace rt {

inline constexpr int OBJ_HEADER_SIZE = 252;
inline constexpr int OBJ_ITEM_SIZE = 80;
inline constexpr int OBJ_PATH_SIZE = 100;      // path field, NUL included
inline constexpr int OBJ_NAME_SIZE = 60;       // registry name field, NUL included
inline constexpr int OBJ_ITEM_NAME_SIZE = 60;  // item name, NUL-padded, not always terminated
inline constexpr int OBJ_MAX_INDEX = 15;
inline constexpr int OBJ_MAX_RECORD = 1 << 20;  // largest record a reader accepts
inline constexpr unsigned OBJ_FILE_MODE = 02640;

// Item types, access and status codes, and the operations of a SET.
inline constexpr int ITEM_UNSIGNED = 0, ITEM_SIGNED = 1, ITEM_STRING = 2, ITEM_RAW = 3,
                     ITEM_OID = 4;
inline constexpr int ACCESS_RDWR = 0, ACCESS_WR = 1, ACCESS_RD = 2;
inline constexpr int STATUS_DISABLED = 0, STATUS_ENABLED = 1;
inline constexpr int OP_RESET = 0, OP_GET = 1, OP_SET = 2;

struct obj_header {
  le_i32 mbox;                   // owner's mailbox (process id): where SETs go
  char path[OBJ_PATH_SIZE];      // full path of the object file
  char reg_name[OBJ_NAME_SIZE];  // "group/object[.index...]"
  le_i32 id;                     // unique within the agent; sort key of its list
  le_i32 index[OBJ_MAX_INDEX];   // instance numbers; 0 beyond index_count
  le_i32 index_count;
  le_i32 total_size;  // 252 + 80 * item_count + value_size
  le_i32 item_count;
  le_i32 value_size;
  le_u32 items_ptr;   // 0: pointers do not fit; see obj_items()
  le_u32 values_ptr;  // 0: see obj_values()
};

static_assert(sizeof(obj_header) == OBJ_HEADER_SIZE);
static_assert(std::is_trivially_copyable_v<obj_header> && alignof(obj_header) == 1);
static_assert(offsetof(obj_header, mbox) == 0x00);
static_assert(offsetof(obj_header, path) == 0x04);
static_assert(offsetof(obj_header, reg_name) == 0x68);
static_assert(offsetof(obj_header, id) == 0xA4);
static_assert(offsetof(obj_header, index) == 0xA8);
static_assert(offsetof(obj_header, index_count) == 0xE4);
static_assert(offsetof(obj_header, total_size) == 0xE8);
static_assert(offsetof(obj_header, item_count) == 0xEC);
static_assert(offsetof(obj_header, value_size) == 0xF0);
static_assert(offsetof(obj_header, items_ptr) == 0xF4);
static_assert(offsetof(obj_header, values_ptr) == 0xF8);

struct obj_item {
  char name[OBJ_ITEM_NAME_SIZE];  // MIB object name
  le_u16 max_length;              // bytes reserved for the value
  le_u16 length;                  // bytes of the current value
  uint8_t type;                   // ITEM_*
  uint8_t access;                 // ACCESS_*
  uint8_t status;                 // STATUS_*
  uint8_t reserved1;
  le_u32 handler;       // SET handler table index + 1, 0 for none (owner only)
  le_i32 value_offset;  // from this descriptor to its value
  le_u16 item_id;       // 0, 1, 2 ... in definition order
  uint8_t reserved2[2];
};

static_assert(sizeof(obj_item) == OBJ_ITEM_SIZE);
static_assert(std::is_trivially_copyable_v<obj_item> && alignof(obj_item) == 1);
static_assert(offsetof(obj_item, name) == 0);
static_assert(offsetof(obj_item, max_length) == 60);
static_assert(offsetof(obj_item, length) == 62);
static_assert(offsetof(obj_item, type) == 64);
static_assert(offsetof(obj_item, access) == 65);
static_assert(offsetof(obj_item, status) == 66);
static_assert(offsetof(obj_item, reserved1) == 67);
static_assert(offsetof(obj_item, handler) == 68);
static_assert(offsetof(obj_item, value_offset) == 72);
static_assert(offsetof(obj_item, item_id) == 76);
static_assert(offsetof(obj_item, reserved2) == 78);

// A SET handler: -1 refuses, 0 accepts and has the object file written, anything else accepts
// without the write.
using obj_set_handler = int (*)(int operation, obj_header *record, obj_item *item,
                                const unsigned char *value, int length);

// ---- addresses inside a record ---------------------------------------------------------------

inline obj_item *obj_items(obj_header *record) {
  return reinterpret_cast<obj_item *>(reinterpret_cast<unsigned char *>(record) + OBJ_HEADER_SIZE);
}
inline const obj_item *obj_items(const obj_header *record) {
  return obj_items(const_cast<obj_header *>(record));
}
inline unsigned char *obj_values(obj_header *record) {
  return reinterpret_cast<unsigned char *>(obj_items(record) + record->item_count.get());
}
inline unsigned char *obj_item_value(obj_item *item) {
  return reinterpret_cast<unsigned char *>(item) + item->value_offset.get();
}
inline const unsigned char *obj_item_value(const obj_item *item) {
  return obj_item_value(const_cast<obj_item *>(item));
}

// The item's name without its padding (at most 60 characters).
std::string_view obj_item_name(const obj_item *item);
// A STRING or OID value up to its NUL, never beyond the max length.
std::string_view obj_item_text(const obj_item *item);

// 4-byte UNSIGNED and SIGNED values (little-endian, unaligned); an item that reserves fewer
// bytes has only those read or written.
uint32_t obj_item_u32(const obj_item *item);
void obj_item_set_u32(obj_item *item, uint32_t v);
inline int32_t obj_item_i32(const obj_item *item) {
  return static_cast<int32_t>(obj_item_u32(item));
}
inline void obj_item_set_i32(obj_item *item, int32_t v) {
  obj_item_set_u32(item, static_cast<uint32_t>(v));
}

// The SET handler named by the item, or null; meaningful only in the process that defined it.
obj_set_handler obj_item_handler(const obj_item *item);

// ---- records -----------------------------------------------------------------------------------

// A new zero-filled record for the file `path` with room for item_count descriptors and a value
// area of value_size bytes; with `parse` set, the instance suffix of the registry name fills the
// index. With a list, the record is inserted sorted by id, unless an object of the same registry
// name is listed already. Creates the file's parent directories. Null when the path, the name,
// the suffix or the sizes do not fit, on a duplicate name, or out of memory.
obj_header *create_obj(queue_node **list, int id, const char *path, int parse, int value_size,
                       int item_count);

// Fills one descriptor; `value` is an address inside the same record. Returns 0.
int define_item(int item_id, obj_item *item, const char *name, int max_length, int type, int access,
                int status, void *value, obj_set_handler handler);

// The first object with this registry name, or without a name (null) with this id.
obj_header *find_obj(queue_node *list, int id, const char *reg_name);

// With a list: id 0 and no record removes and deletes every object (files with rm_rf_path);
// an id removes that object, a record that record (files unlinked). Without a list: deletes the
// record and its file. 0, or -1 when the object is not listed.
int delete_obj(queue_node **list, obj_header *record, int id);

// Writes the whole record to its file, atomically for readers (mode 02640). 0 or -1 (logged).
[[nodiscard]] int log_data(const obj_header *record);

// A checked copy of the record in `path` (free() it), or null when the file is missing, keeps
// being short, or is malformed (logged).
obj_header *read_obj_file(const char *path);

// read_obj_file for a reader that reads the same few files again and again: it keeps the last
// few files open and reads their bytes anew on each read, but opens a file only when its path
// names another file than the one kept. Whether it does is told by the kernel's notices of the
// file's directory (a file created, removed or renamed there), or, where notices cannot be had,
// by looking the path up on every read. A file rewritten in place or renamed over is therefore
// seen at the next read, as with read_obj_file; the directories above a kept file's own are
// taken to stay where they are. Not shared between threads.
class ObjFileReader {
 public:
  obj_header *read(const char *path);

 private:
  struct Kept {
    std::string path;
    Fd fd;
    dev_t dev = 0;
    ino_t ino = 0;
    int watch = -1;      // the notice watch of the file's directory; -1: looked up on every read
    bool stale = false;  // a notice of its name came: looked up at the next read
  };
  Kept *find(const char *path);
  Kept *find_watch_user(int watch);  // a kept file in the watched directory
  void forget(Kept &kept);
  void apply_notice(int watch, const char *name);
  void take_notices();
  int watch_directory_of(const std::string &path);

  std::array<Kept, 8> kept_;
  std::size_t next_ = 0;  // the slot a newly opened file takes
  Fd notices_;            // the inotify descriptor, opened with the first file kept
  bool no_notices_ = false;
};

// Index of the first item named `name`, or -1.
int find_item_index(const char *name, const obj_header *record);

int next_obj_id();           // 1, 2, 3 ...
int set_obj_mbox(int mbox);  // the owner mailbox of records created from now on; 0

// Debug dump through the log writer, one whole log line per call: the record's names, with
// items 1 each item and its value (texts, OIDs and RAW bytes on a line of their own).
int dump_obj(FILE *stream, const obj_header *record, int with_items);
int dump_item(FILE *stream, const obj_item *item);
int dump_item_value(FILE *stream, const unsigned char *value, const obj_item *item);

// Writes our process id into the owner word of every file in dir not starting with '.'.
void update_all_obj_mbox(const char *dir);

// List comparisons: registry name vs record, id (int32_t *) vs record, record vs record by id.
int obj_name_compare(const void *name, const void *record);
int obj_id_match(const void *id, const void *record);
int obj_id_compare(const void *a, const void *b);

}  // namespace rt
