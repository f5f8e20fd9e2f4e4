// Rows of the software-version table: creation with the lowest free instance number, updates,
// deletion and the SET handler.
#include "hostagent/swver.h"

#include <cstring>
#include <new>

#include "hostagent/hostobj.h"
#include "hostagent/misc.h"
#include "hostagent/swversteps.h"
#include "runtime/log.h"

namespace hostagent {

namespace {

// Each limit is one less than its item's size, so a text cut to it still ends in a NUL inside the
// item.
constexpr size_t NAME_MAX_CHARS = SWVER_NAME_SIZE - 1;
constexpr size_t DESC_MAX_CHARS = SWVER_DESC_SIZE - 1;
constexpr size_t LOCATION_MAX_CHARS = SWVER_LOCATION_SIZE - 1;
constexpr size_t VERSION_MAX_CHARS = SWVER_VERSION_SIZE - 1;
// A SET can store types 1 to 4; SWVER_TYPE_APPLIANCE (5) lies outside this range and reaches a row
// through swver_update.
constexpr int32_t SET_TYPE_MIN = 1, SET_TYPE_MAX = 4;

// The rows stand in the order of enum SwverItem, whose ids swver_set switches on, so a new item
// has to go into both at the same place.
constexpr HostItem ITEMS[SWVER_ITEMS] = {
    {"vltHoSwVerIndex", rt::ITEM_SIGNED, 4, offsetof(SwverValues, index)},
    {"vltHoSwVerStatus", rt::ITEM_SIGNED, 4, offsetof(SwverValues, status)},
    {"vltHoSwVerType", rt::ITEM_SIGNED, 4, offsetof(SwverValues, type), rt::ACCESS_RDWR, swver_set},
    {"vltHoSwVerName", rt::ITEM_STRING, SWVER_NAME_SIZE, offsetof(SwverValues, name),
     rt::ACCESS_RDWR, swver_set},
    {"vltHoSwVerDescription", rt::ITEM_STRING, SWVER_DESC_SIZE, offsetof(SwverValues, description)},
    {"vltHoSwVerDate", rt::ITEM_RAW, SWVER_DATE_SIZE, offsetof(SwverValues, date)},
    {"vltHoSwVerLocation", rt::ITEM_STRING, SWVER_LOCATION_SIZE, offsetof(SwverValues, location),
     rt::ACCESS_RDWR, swver_set},
    {"vltHoSwVerVersion", rt::ITEM_STRING, SWVER_VERSION_SIZE, offsetof(SwverValues, version)},
    {"vltHoSwVerVersionBinary", rt::ITEM_STRING, SWVER_VERSION_SIZE,
     offsetof(SwverValues, version_binary)},
};

// The entries, sorted by instance number; the agent's one thread owns them.
rt::queue_node *g_entries = nullptr;

// Reads the N of host/swver.N from the object itself, not the Index item of the value area, which
// may hold another number. The entry must already have its object.
int instance_of(const void *entry) {
  return static_cast<const SwverEntry *>(entry)->object->index[0].get();
}

SwverValues *values_of(SwverEntry *e) {
  return reinterpret_cast<SwverValues *>(rt::obj_values(e->object));
}

// Takes a half-made entry out again: list, object (and any file), entry.
void discard(SwverEntry *e) {
  // The list comes first because the comparison reads the instance number from the object that
  // delete_obj then removes. A null object means that the entry was never listed.
  if (e->object != nullptr) {
    (void)rt::queue_remove_match(&g_entries, e, swver_index_compare);
    (void)rt::delete_obj(host_objects(), e->object, 0);
  }
  delete e;
}

}  // namespace

int swver_index_compare(const void *a, const void *b) {
  int x = instance_of(a), y = instance_of(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

// Tells equal from different and gives no order, so it serves for lookups but not for sorted
// insertion. The key comes first and the entry second.
int swver_name_match(const void *name, const void *entry) {
  return static_cast<const SwverEntry *>(entry)->name == static_cast<const char *>(name) ? 0 : 1;
}

rt::queue_node *swver_entries() { return g_entries; }

SwverEntry *swver_find(const char *name) {
  return static_cast<SwverEntry *>(rt::queue_find(g_entries, name, swver_name_match));
}

// Relies on ascending order: the candidate rises with each number that equals it, and the walk
// stops at the first larger one. Entries 0, 1, 3 give 2; entries 0, 1, 2 give 3; an empty list
// gives 0.
int swver_lowest_free_index(rt::queue_node *list) {
  int free_n = 0;
  rt::queue_node *cursor = list;
  while (const void *p = rt::queue_get(list, &cursor, rt::QUEUE_GET_NEXT)) {
    int n = instance_of(p);
    if (n == free_n) {
      ++free_n;
    } else if (n > free_n) {
      break;
    }
  }
  return free_n;
}

// The field is cleared first, so text must not point into it. The zeroed tail supplies the NUL as
// long as max < size, and keeps old bytes from showing up as a difference when value areas are
// compared with memcmp.
void swver_put_text(char *field, size_t size, const char *text, size_t max) {
  std::memset(field, 0, size);
  std::memcpy(field, text, strnlen(text, max));
}

SwverEntry *swver_create(const char *name) {
  auto *e = new (std::nothrow) SwverEntry{nullptr, {}, false};
  if (e == nullptr) return nullptr;
  // The nothrow new covers the entry itself; copying the name can still throw, and that is turned
  // into the same null result.
  try {
    e->name = name;
  } catch (const std::bad_alloc &) {
    delete e;
    return nullptr;
  }
  std::string obj_name = "swver." + std::to_string(swver_lowest_free_index(g_entries));
  e->object = host_create_obj(obj_name.c_str(), true, sizeof(SwverValues), ITEMS, SWVER_ITEMS);
  if (e->object == nullptr) {
    discard(e);
    return nullptr;
  }
  // On failure discard() is not used, because the entry never got into the list that it would
  // search.
  if (rt::queue_insert_sorted(&g_entries, e, swver_index_compare) == nullptr) {
    (void)rt::delete_obj(host_objects(), e->object, 0);
    delete e;
    return nullptr;
  }
  // The row's Index is the table's next index as it stood; host/misc then learns the new one.
  // Until host/misc exists there is no next index to keep.
  int32_t next = 0;
  if (misc_swver_next_index(&next) == 0) {
    values_of(e)->index.set(next);
    // Counted after the insertion so that the new row is included: with 0, 1 and 3 listed, the new
    // row takes 2 and host/misc is given 4.
    if (misc_set_swver_next_index(swver_lowest_free_index(g_entries)) != 0) {
      discard(e);
      return nullptr;
    }
  }
  if (rt::log_data(e->object) != 0) {
    discard(e);
    return nullptr;
  }
  return e;
}

int swver_update(SwverEntry *e, const char *version, const char *description, const char *name,
                 int32_t type, int32_t status) {
  SwverValues *v = values_of(e);
  // The entry's key decides, not the name argument. A match restores name, date and location from
  // the template and ignores the argument; other rows keep the date and location they have.
  if (const SwverValues *fw = firmware_template(e->name.c_str())) {
    std::memcpy(v->name, fw->name, sizeof v->name);
    swver_put_text(v->description, sizeof v->description, description, DESC_MAX_CHARS);
    std::memcpy(v->date, fw->date, sizeof v->date);
    std::memcpy(v->location, fw->location, sizeof v->location);
  } else {
    swver_put_text(v->description, sizeof v->description, description, DESC_MAX_CHARS);
    swver_put_text(v->name, sizeof v->name, name, NAME_MAX_CHARS);
  }
  swver_put_text(v->version, sizeof v->version, version, VERSION_MAX_CHARS);
  swver_put_text(v->version_binary, sizeof v->version_binary, version, VERSION_MAX_CHARS);
  v->status.set(status);
  v->type.set(type);
  return rt::log_data(e->object);
}

int swver_delete(SwverEntry *e) {
  if (e == nullptr) {
    int rc = 0;
    // The head is read afresh each time because the nested call unlinks and frees it. A failure is
    // remembered while the remaining rows still go.
    while (g_entries != nullptr) {
      if (swver_delete(static_cast<SwverEntry *>(g_entries->data)) != 0) rc = -1;
    }
    return rc;
  }
  int rc = 0;
  // Unlinking precedes delete_obj because the match needs the object's instance number. The entry
  // is freed whatever these two steps return, so the caller must drop its pointer even after -1.
  if (rt::queue_remove_match(&g_entries, e, swver_index_compare) == nullptr) rc = -1;
  if (rt::delete_obj(host_objects(), e->object, 0) != 0) rc = -1;
  delete e;
  return rc;
}

int swver_set(int operation, rt::obj_header *, rt::obj_item *item, const unsigned char *value,
              int length) {
  if (length < 0) return -1;
  size_t max_chars;
  switch (item->item_id.get()) {
    case SWVER_TYPE: {
      if (length != 4) return -1;
      rt::le_i32 word;
      std::memcpy(&word, value, sizeof word);
      int32_t type = word.get();
      if (type < SET_TYPE_MIN || type > SET_TYPE_MAX) return -1;
      if (operation != rt::OP_GET) rt::obj_item_set_i32(item, type);
      return 0;
    }
    case SWVER_NAME:
      max_chars = NAME_MAX_CHARS;
      break;
    case SWVER_LOCATION:
      max_chars = LOCATION_MAX_CHARS;
      break;
    default:
      return -1;
  }
  if (size_t(length) > max_chars) return -1;
  // With OP_GET the checks above still apply but nothing is stored. Otherwise the counted bytes
  // become a string, of which swver_put_text takes the part before the first NUL; a length of 0
  // empties the item.
  if (operation != rt::OP_GET) {
    std::string text(reinterpret_cast<const char *>(value), size_t(length));
    swver_put_text(reinterpret_cast<char *>(rt::obj_item_value(item)), item->max_length.get(),
                   text.c_str(), max_chars);
  }
  return 0;
}

}  // namespace hostagent
