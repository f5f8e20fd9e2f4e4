// Object files of any content: anyone who can write below the registry root can put bytes there,
// and the peer reads them with read_obj_file. A record it accepts lies whole inside the copy:
// every item's value and its room, every text ends inside its room, and dumping it reads nothing
// beyond.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/obj.h"
#include "tests/support/fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  sbxtest::fuzz_quiet_log();
  static FILE *sink = std::fopen("/dev/null", "w");
  rt::obj_header *rec = rt::read_obj_file(sbxtest::fuzz_input_file(data, size));
  if (rec == nullptr) return 0;
  const int64_t total = rec->total_size.get();
  if (total < rt::OBJ_HEADER_SIZE || static_cast<uint64_t>(total) > size) std::abort();
  const auto *base = reinterpret_cast<const unsigned char *>(rec);
  const rt::obj_item *items = rt::obj_items(rec);
  if (rec->item_count.get() < 0 ||
      rt::OBJ_HEADER_SIZE + int64_t{rt::OBJ_ITEM_SIZE} * rec->item_count.get() > total)
    std::abort();
  for (int i = 0; i < rec->item_count.get(); ++i) {
    const rt::obj_item *it = &items[i];
    const unsigned char *value = rt::obj_item_value(it);
    if (value < base || value + it->max_length.get() > base + total) std::abort();
    if (it->length.get() > it->max_length.get()) std::abort();
    if (rt::obj_item_name(it).size() > static_cast<size_t>(rt::OBJ_ITEM_NAME_SIZE)) std::abort();
    if (it->type == rt::ITEM_STRING || it->type == rt::ITEM_OID) {
      std::string_view text = rt::obj_item_text(it);
      if (text.data() + text.size() >= reinterpret_cast<const char *>(base + total)) std::abort();
    }
  }
  if (std::strlen(rec->path) >= static_cast<size_t>(rt::OBJ_PATH_SIZE) ||
      std::strlen(rec->reg_name) >= static_cast<size_t>(rt::OBJ_NAME_SIZE))
    std::abort();
  (void)rt::dump_obj(sink, rec, 1);
  std::free(rec);
  return 0;
}
