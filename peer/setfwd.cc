// SET forwarding: the owning agent checks the value (operation 1), then applies it (operation 2).
//
// The SNMP answer goes out only after the apply pass, so that a refusal of either pass is
// reported as one. Both passes run here, one frame at a time, so no mail is kept between frames.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "peer/agents.h"
#include "peer/mail.h"
#include "peer/mibdefs.h"
#include "peer/request.h"
#include "peer/state.h"
#include "runtime/agentmsg.h"
#include "runtime/log.h"
#include "runtime/vipc.h"

namespace peer {

namespace {

// The answer tag of an item type, or 0 for a type a SET cannot take.
uint32_t tag_of(int type) {
  switch (type) {
    case rt::ITEM_UNSIGNED:
      return rt::MIB_TYPE_COUNTER;
    case rt::ITEM_SIGNED:
      return rt::MIB_TYPE_INTEGER;
    case rt::ITEM_STRING:
    case rt::ITEM_RAW:
      return rt::MIB_TYPE_OCTET_STRING;
    case rt::ITEM_OID:
      return rt::MIB_TYPE_OBJECT_ID;
    case ITEM_IPADDRESS:
      return rt::MIB_TYPE_IPADDRESS;
    case ITEM_GAUGE:
      return rt::MIB_TYPE_GAUGE;
    default:
      return 0;
  }
}

// The dotted text of an OID value given as 32-bit words. false when it is empty or not words.
bool oid_text(const uint8_t *value, int length, char *text, std::size_t size) {
  if (value == nullptr || length <= 0 || length % 4 != 0) return false;
  std::vector<uint32_t> words(static_cast<std::size_t>(length) / 4);
  std::memcpy(words.data(), value, static_cast<std::size_t>(length));
  rt::OidPtr oid(rt::oid_new(words.data(), static_cast<int>(words.size())));
  return oid && rt::oid_to_text(oid.get(), text, size) == 0;
}

}  // namespace

int forward_set(const rt::oid_rec *request, int32_t int_value, const uint8_t *value,
                int value_length, uint32_t *tag, int32_t *refusal) {
  rt::obj_header *raw = nullptr;
  int index = -1;
  if (tag == nullptr || get_mib_obj(request, &raw, &index) != 0) return -1;
  std::unique_ptr<rt::obj_header, decltype(&std::free)> record(raw, &std::free);
  const rt::obj_item *item = rt::obj_items(raw) + index;
  if (item->status == rt::STATUS_DISABLED || item->access == rt::ACCESS_RD) return -1;
  uint32_t t = tag_of(item->type);
  if (t == 0) {
    rt::agentlog_printf("Unrecognized info->type: %d\n", item->type);
    return -1;
  }

  uint8_t number[4];
  const uint8_t *bytes = value;
  int length = value_length;
  char dotted[rt::ROUTER_VALUE_MAX / 4 * 11 + 1];
  if (item->type == rt::ITEM_UNSIGNED || item->type == rt::ITEM_SIGNED) {
    std::memcpy(number, &int_value, sizeof number);  // little-endian, as the agent reads it
    bytes = number;
    length = sizeof number;
  } else if (item->type == rt::ITEM_OID) {
    // The item holds dotted text: the OID's words become that text, not raw bytes in it. Its
    // NUL travels with it, so that a shorter OID replaces a longer one whole.
    if (!oid_text(value, value_length, dotted, sizeof dotted)) return -1;
    bytes = reinterpret_cast<const uint8_t *>(dotted);
    length = static_cast<int>(std::strlen(dotted)) + 1;
  }
  // A STRING item keeps text up to its first NUL: a value with a NUL in it would be stored cut
  // while the SET reported the whole value.
  if (item->type == rt::ITEM_STRING && length > 0 && bytes != nullptr &&
      std::memchr(bytes, 0, static_cast<std::size_t>(length)) != nullptr) {
    if (refusal != nullptr) *refusal = rt::ROUTER_ERROR_WRONG_VALUE;
    return -1;
  }
  // A value that does not fit the item is refused, never cut: a STRING keeps room for its NUL.
  int room = item->max_length.get() - (item->type == rt::ITEM_STRING ? 1 : 0);
  if (length < 0 || length > room || (length > 0 && bytes == nullptr)) return -1;

  // Only a registered agent that is still alive gets the mail.
  const int32_t owner = raw->mbox.get();
  if (!agent_takes_sets(owner)) return -1;

  std::vector<unsigned char> mail(rt::set_mail_size(static_cast<uint16_t>(length)));
  char reg_name[rt::OBJ_NAME_SIZE];
  std::size_t n = strnlen(raw->reg_name, sizeof reg_name - 1);
  std::memcpy(reg_name, raw->reg_name, n);
  reg_name[n] = '\0';
  if (!rt::set_mail_fill(mail.data(), owner, reg_name, rt::OP_GET, static_cast<uint32_t>(index),
                         bytes, static_cast<uint16_t>(length)))
    return -1;
  const int mail_length = static_cast<int>(mail.size());
  const int self = static_cast<int>(peer_state().own_pid);
  if (write_mail(owner, rt::MAIL_SET, mail.data(), mail_length, 1, self) != 0) return -1;
  rt::set_mail_operation(mail.data(), rt::OP_SET);
  if (write_mail(owner, rt::MAIL_SET, mail.data(), mail_length, 1, self) != 0) return -1;
  *tag = t;
  return 0;
}

}  // namespace peer
