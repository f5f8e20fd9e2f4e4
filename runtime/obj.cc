// Registry object records: creation, items, the agent's object list and the SET handler table.
#include "runtime/obj.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "runtime/lib.h"
#include "runtime/regtree.h"

namespace rt {

namespace {

// Neither this counter nor owner_mbox has a lock, unlike the handler table, so both rely on a
// single thread creating the records. Until set_obj_mbox is called, new records carry -1 as their
// owner.
int32_t next_id = 1;
int32_t owner_mbox = -1;

// SET handlers by table index; an item keeps index + 1. Any thread may define items.
std::mutex handlers_lock;
std::vector<obj_set_handler> handlers;

// Entries are never removed or reordered, so a slot stored in an item stays valid for the life of
// the process. A handler seen before gets its old slot back: defining A, B, A yields 1, 2, 1.
uint32_t handler_slot(obj_set_handler handler) {
  if (handler == nullptr) return 0;
  std::lock_guard<std::mutex> hold(handlers_lock);
  for (size_t i = 0; i < handlers.size(); ++i)
    if (handlers[i] == handler) return static_cast<uint32_t>(i + 1);
  handlers.push_back(handler);
  return static_cast<uint32_t>(handlers.size());
}

const obj_header *as_record(const void *p) { return static_cast<const obj_header *>(p); }

// Compares instead of subtracting, because the difference of two distant ids could overflow
// int32_t.
int order(int32_t a, int32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

}  // namespace

std::string_view obj_item_name(const obj_item *item) {
  return {item->name, strnlen(item->name, sizeof item->name)};
}

std::string_view obj_item_text(const obj_item *item) {
  const char *text = reinterpret_cast<const char *>(obj_item_value(item));
  return {text, strnlen(text, item->max_length.get())};
}

// Both stay inside the item's room: a number item of a damaged file may reserve fewer than 4
// bytes, and then only those (the low bytes, little-endian) are read or written.
static size_t number_room(const obj_item *item) {
  return std::min<size_t>(sizeof(uint32_t), item->max_length.get());
}

// Bytes the item does not reserve stay zero: with a room of 2 holding 34 12 (hex), the result is
// 0x1234.
uint32_t obj_item_u32(const obj_item *item) {
  uint32_t v = 0;
  std::memcpy(&v, obj_item_value(item), number_room(item));
  return v;
}

void obj_item_set_u32(obj_item *item, uint32_t v) {
  std::memcpy(obj_item_value(item), &v, number_room(item));
}

obj_set_handler obj_item_handler(const obj_item *item) {
  uint32_t slot = item->handler.get();
  // The lock covers the read too, since a push_back in another thread may move the vector's
  // storage. The slot is range-checked because it comes from the record, not from this table.
  std::lock_guard<std::mutex> hold(handlers_lock);
  if (slot == 0 || slot > handlers.size()) return nullptr;
  return handlers[slot - 1];
}

obj_header *create_obj(queue_node **list, int id, const char *path, int parse, int value_size,
                       int item_count) {
  size_t path_len = std::strlen(path);
  if (path_len >= OBJ_PATH_SIZE || value_size < 0 || item_count < 0) return nullptr;
  // Summed in 64 bits so that a huge item_count cannot wrap past the limit check. Two items and 8
  // value bytes give 252 + 160 + 8 = 420.
  int64_t total = int64_t{OBJ_HEADER_SIZE} + int64_t{OBJ_ITEM_SIZE} * item_count + value_size;
  if (total > OBJ_MAX_RECORD) return nullptr;

  char name[OBJ_PATH_SIZE];
  std::memcpy(name, path, path_len + 1);
  const char *reg_name = path_tail(name, 1);
  size_t name_len = std::strlen(reg_name);
  if (name_len >= OBJ_NAME_SIZE) return nullptr;

  int32_t index[OBJ_MAX_INDEX] = {};
  int32_t count = 0;
  // A name without an instance suffix is no error: the index stays all zero with a count of 0.
  if (parse && find_instance(reg_name) != nullptr &&
      text_to_index(index, OBJ_MAX_INDEX, reg_name, &count) != 0)
    return nullptr;  // a suffix the record cannot hold

  auto *rec = static_cast<obj_header *>(std::calloc(1, static_cast<size_t>(total)));
  if (rec == nullptr) return nullptr;
  std::memcpy(rec->path, path, path_len + 1);
  std::memcpy(rec->reg_name, reg_name, name_len + 1);
  for (int i = 0; i < count; ++i) rec->index[i].set(index[i]);
  rec->index_count.set(count);
  rec->mbox.set(owner_mbox);
  rec->id.set(id);
  rec->total_size.set(static_cast<int32_t>(total));
  rec->item_count.set(item_count);
  rec->value_size.set(value_size);

  if (list != nullptr) {
    // The name is checked separately because the list is sorted by id, and the insert does not
    // compare names. On either failure the record is not in the list, so it is freed here.
    if (queue_find(*list, rec->reg_name, obj_name_compare) != nullptr ||
        queue_insert_sorted(list, rec, obj_id_compare) == nullptr) {
      std::free(rec);
      return nullptr;
    }
  }
  // Comes last so that a refused object leaves no directories behind. The object's own file
  // appears only with log_data.
  make_dirs(rec->path, 0);
  return rec;
}

int define_item(int item_id, obj_item *item, const char *name, int max_length, int type, int access,
                int status, void *value, obj_set_handler handler) {
  std::memset(item->name, 0, sizeof item->name);
  std::memcpy(item->name, name, strnlen(name, sizeof item->name));
  item->max_length.set(static_cast<uint16_t>(max_length));
  // The value starts out as long as its room; a RAW dump shows every reserved byte until a shorter
  // length is set.
  item->length.set(static_cast<uint16_t>(max_length));
  item->type = static_cast<uint8_t>(type);
  item->access = static_cast<uint8_t>(access);
  item->status = static_cast<uint8_t>(status);
  item->reserved1 = 0;
  item->handler.set(handler_slot(handler));
  // The offset counts from this descriptor, not from the record, so it survives copying the whole
  // record or reading it from a file. With two items and a value at the start of the value area,
  // item 0 stores 160 and item 1 stores 80.
  item->value_offset.set(static_cast<int32_t>(static_cast<unsigned char *>(value) -
                                              reinterpret_cast<unsigned char *>(item)));
  item->item_id.set(static_cast<uint16_t>(item_id));
  item->reserved2[0] = item->reserved2[1] = 0;
  return 0;
}

obj_header *find_obj(queue_node *list, int id, const char *reg_name) {
  // obj_id_match reads its key through an int32_t pointer, hence the copy. The id is ignored when
  // a name is given.
  int32_t key = id;
  void *found = reg_name != nullptr ? queue_find(list, reg_name, obj_name_compare)
                                    : queue_find(list, &key, obj_id_match);
  return static_cast<obj_header *>(found);
}

int delete_obj(queue_node **list, obj_header *record, int id) {
  if (list == nullptr) {
    if (record != nullptr) {
      rm_rf_path(record->path);
      std::free(record);
    }
    return 0;
  }
  if (record == nullptr && id == 0) {
    while (auto *rec = static_cast<obj_header *>(queue_remove(list, QUEUE_HEAD))) {
      rm_rf_path(rec->path);
      std::free(rec);
    }
    return 0;
  }
  obj_header *gone;
  // A nonzero id wins over the record argument. After a successful removal, pointers to that
  // record are dangling.
  if (id != 0) {
    int32_t key = id;
    gone = static_cast<obj_header *>(queue_remove_match(list, &key, obj_id_match));
  } else {
    // The record itself: another object may carry the same id.
    gone = static_cast<obj_header *>(queue_remove_match(
        list, record, [](const void *a, const void *b) { return a == b ? 0 : 1; }));
  }
  // Nothing was freed or unlinked, so an unlisted record still belongs to the caller.
  if (gone == nullptr) return -1;
  remove_file(gone->path);
  std::free(gone);
  return 0;
}

int find_item_index(const char *name, const obj_header *record) {
  const obj_item *items = obj_items(record);
  for (int i = 0; i < record->item_count.get(); ++i)
    if (obj_item_name(&items[i]) == name) return i;
  return -1;
}

int next_obj_id() { return next_id++; }

int set_obj_mbox(int mbox) {
  owner_mbox = mbox;
  return 0;
}

int obj_name_compare(const void *name, const void *record) {
  return std::strncmp(static_cast<const char *>(name), as_record(record)->reg_name, OBJ_NAME_SIZE);
}

int obj_id_match(const void *id, const void *record) {
  return order(*static_cast<const int32_t *>(id), as_record(record)->id.get());
}

int obj_id_compare(const void *a, const void *b) {
  return order(as_record(a)->id.get(), as_record(b)->id.get());
}

}  // namespace rt
