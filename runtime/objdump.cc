// Debug dump of registry objects; every fragment is one log-writer call.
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

}  // namespace

int dump_obj(FILE *stream, const obj_header *record, int with_items) {
  agentlog_fprintf(stream, "\n*** %s - %s\n", record->reg_name, record->path);
  if (with_items) {
    const obj_item *items = obj_items(record);
    for (int i = 0; i < record->item_count.get(); ++i) dump_item(stream, &items[i]);
  }
  return 0;
}

int dump_item(FILE *stream, const obj_item *item) {
  std::string_view name = obj_item_name(item);
  agentlog_fprintf(stream, "\"%20.*s\" %9s %7s %5s: ", static_cast<int>(name.size()), name.data(),
                   code_name(item->type, {"UNSIGNED", "SIGNED", "STRING", "RAW", "OID"}),
                   code_name(item->status, {"DISABLED", "ENABLED"}),
                   code_name(item->access, {"RD/WR", "WR", "RD"}));
  if (item->type == ITEM_STRING || item->type == ITEM_RAW || item->type == ITEM_OID)
    agentlog_fprintf(stream, "\n");
  return dump_item_value(stream, obj_item_value(item), item);
}

int dump_item_value(FILE *stream, const unsigned char *value, const obj_item *item) {
  unsigned room = item->max_length.get();
  switch (item->type) {
    case ITEM_UNSIGNED:
    case ITEM_SIGNED: {
      uint32_t v = 0;
      if (room >= sizeof v) std::memcpy(&v, value, sizeof v);
      if (item->type == ITEM_UNSIGNED)
        agentlog_fprintf(stream, "%u\n", v);
      else
        agentlog_fprintf(stream, "%d\n", static_cast<int32_t>(v));
      break;
    }
    case ITEM_STRING:
    case ITEM_OID: {
      const char *text = reinterpret_cast<const char *>(value);
      agentlog_fprintf(stream, "%.*s\n", static_cast<int>(strnlen(text, room)), text);
      break;
    }
    case ITEM_RAW: {
      unsigned len = item->length.get() < room ? item->length.get() : room;
      std::string hex;
      char byte[4];
      for (unsigned i = 0; i < len; ++i) {
        std::snprintf(byte, sizeof byte, "%X ", value[i]);
        hex += byte;
      }
      agentlog_fprintf(stream, "%s\n", hex.c_str());
      break;
    }
    default: {
      int32_t v = 0;
      if (room >= sizeof v) std::memcpy(&v, value, sizeof v);
      agentlog_fprintf(stream, "%d\n", v);
      break;
    }
  }
  return 0;
}

}  // namespace rt
