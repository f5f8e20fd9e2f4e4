// Registry files of any content as the peer answers from them: a record read_obj_file accepts
// yields, item by item, a value whose text lies inside a copy of its own.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "peer/request.h"
#include "runtime/mibvalue.h"
#include "runtime/obj.h"
#include "tests/support/fuzz_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  sbxtest::fuzz_quiet_log();
  rt::obj_header *rec = rt::read_obj_file(sbxtest::fuzz_input_file(data, size));
  if (rec == nullptr) return 0;
  for (int i = 0; i < rec->item_count.get(); ++i) {
    rt::MibValuePtr v(peer::vlt_mib_get(rec, i));
    if (v && v->string != nullptr) {
      const rt::mib_string *s = v->string;
      if (s->length < 0 || s->bytes[s->length] != '\0') std::abort();
    }
  }
  std::free(rec);
  return 0;
}
