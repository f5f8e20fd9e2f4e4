// Debug dump of registry objects: every line is built whole and written by one log-writer call,
// so each carries the time and the log-line prefix at its start and none is broken by another.
#include <cstring>
#include <initializer_list>
#include <string>

#include "runtime/log.h"
#include "runtime/obj.h"

namespace rt {

namespace {

const char *code_name(int code, std::initializer_list<const char *> names) {
  if (code < 0 || code >= static_cast<int>(names.size())) return "UNKNOWN";
  return names.begin()[code];
}

// The value as the dump shows it: a number, the text, or the RAW bytes as "%X " each.
std::string value_text(const unsigned char *value, const obj_item *item) {
  unsigned room = item->max_length.get();
  char number[16];
  switch (item->type) {
    case ITEM_UNSIGNED:
    case ITEM_SIGNED: {
      uint32_t v = 0;
      if (room >= sizeof v) std::memcpy(&v, value, sizeof v);
      if (item->type == ITEM_UNSIGNED)
        std::snprintf(number, sizeof number, "%u", v);
      else
        std::snprintf(number, sizeof number, "%d", static_cast<int32_t>(v));
      return number;
    }
    case ITEM_STRING:
    case ITEM_OID: {
      const char *text = reinterpret_cast<const char *>(value);
      return std::string(text, strnlen(text, room));
    }
    case ITEM_RAW: {
      unsigned len = item->length.get() < room ? item->length.get() : room;
      std::string hex;
      for (unsigned i = 0; i < len; ++i) {
        std::snprintf(number, sizeof number, "%X ", value[i]);
        hex += number;
      }
      return hex;
    }
    default: {
      int32_t v = 0;
      if (room >= sizeof v) std::memcpy(&v, value, sizeof v);
      std::snprintf(number, sizeof number, "%d", v);
      return number;
    }
  }
}

}  // namespace

int dump_obj(FILE *stream, const obj_header *record, int with_items) {
  agentlog_fprintf(stream, "*** %s - %s\n", record->reg_name, record->path);
  if (with_items) {
    const obj_item *items = obj_items(record);
    for (int i = 0; i < record->item_count.get(); ++i) dump_item(stream, &items[i]);
  }
  return 0;
}

int dump_item(FILE *stream, const obj_item *item) {
  std::string_view name = obj_item_name(item);
  const char *type = code_name(item->type, {"UNSIGNED", "SIGNED", "STRING", "RAW", "OID"});
  const char *status = code_name(item->status, {"DISABLED", "ENABLED"});
  const char *access = code_name(item->access, {"RD/WR", "WR", "RD"});
  const int width = static_cast<int>(name.size());
  // Texts and bytes go on a line of their own below the item's line; numbers behind it.
  if (item->type == ITEM_STRING || item->type == ITEM_RAW || item->type == ITEM_OID) {
    agentlog_fprintf(stream, "\"%20.*s\" %9s %7s %5s: \n", width, name.data(), type, status,
                     access);
    return dump_item_value(stream, obj_item_value(item), item);
  }
  agentlog_fprintf(stream, "\"%20.*s\" %9s %7s %5s: %s\n", width, name.data(), type, status, access,
                   value_text(obj_item_value(item), item).c_str());
  return 0;
}

int dump_item_value(FILE *stream, const unsigned char *value, const obj_item *item) {
  agentlog_fprintf(stream, "%s\n", value_text(value, item).c_str());
  return 0;
}

}  // namespace rt
