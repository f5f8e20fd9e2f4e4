// Values of registry items as typed answers.
#include <cstring>

#include "peer/mibdefs.h"
#include "peer/request.h"
#include "runtime/log.h"

namespace peer {

// The caller owns the result. An index out of range gives null, which is why lookup_trap_flags can
// pass on what find_item_index returns without testing it first.
rt::mib_value *vlt_mib_get(const rt::obj_header *record, int item_index) {
  if (record == nullptr || item_index < 0 || item_index >= record->item_count.get()) return nullptr;
  const rt::obj_item *item = rt::obj_items(record) + item_index;
  rt::MibValuePtr v(rt::mib_value_new());
  if (!v) return nullptr;
  // The current length of a byte value never exceeds what the item reserves.
  int length =
      item->length.get() <= item->max_length.get() ? item->length.get() : item->max_length.get();
  // ITEM_UNSIGNED and ITEM_GAUGE are both read as 32-bit unsigned numbers and differ only in the
  // answer's type.
  switch (item->type) {
    case rt::ITEM_UNSIGNED:
      v->type = rt::MIB_TYPE_COUNTER;
      v->uvalue = rt::obj_item_u32(item);
      break;
    case rt::ITEM_SIGNED:
      v->type = rt::MIB_TYPE_INTEGER;
      v->ivalue = rt::obj_item_i32(item);
      break;
    case ITEM_GAUGE:
      v->type = rt::MIB_TYPE_GAUGE;
      v->uvalue = rt::obj_item_u32(item);
      break;
    case rt::ITEM_STRING: {
      std::string text(rt::obj_item_text(item));
      v->type = rt::MIB_TYPE_OCTET_STRING;
      // Text items ignore length; the std::string supplies the terminating NUL this call relies
      // on.
      v->string = rt::vlt_make_octet_from_text(text.c_str());
      if (v->string == nullptr) {
        rt::agentlog_printf("vlt_mib_get: vlt_make_octet_from_text() failed (1)\n");
        // v still owns the half-built value, so returning here releases it.
        return nullptr;
      }
      break;
    }
    case rt::ITEM_RAW:
    case ITEM_IPADDRESS:
      v->type = item->type == rt::ITEM_RAW ? rt::MIB_TYPE_OCTET_STRING : rt::MIB_TYPE_IPADDRESS;
      // Bytes need the explicit, capped length: a stored length of 40 in an item that reserves 16
      // gives 16 bytes.
      v->string = rt::vlt_make_octetstring(rt::obj_item_value(item), length);
      if (v->string == nullptr) {
        rt::agentlog_printf("vlt_mib_get: vlt_make_octetstring() failed (2)\n");
        return nullptr;
      }
      break;
    case rt::ITEM_OID: {
      std::string text(rt::obj_item_text(item));
      v->type = rt::MIB_TYPE_OBJECT_ID;
      v->string = rt::vlt_make_octet_from_text(text.c_str());
      if (v->string == nullptr) return nullptr;
      break;
    }
    default:
      // An unknown type yields a value of type MIB_TYPE_NULL, distinct from the null pointer that
      // reports a failure.
      v->type = rt::MIB_TYPE_NULL;
      break;
  }
  return v.release();
}

}  // namespace peer
