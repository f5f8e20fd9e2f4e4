/*
 * Turns the items of a registry record into variables of an SNMP trap request. For one item id,
 * trap_add_item looks up the OID text of the item's name, converts it to words, extends it with
 * instance numbers for a table column, and passes the value as text with a type letter to
 * net-snmp. The instance numbers come from the object's registry name through
 * trap_instance_numbers, which the caller runs beforehand. Nothing is kept between calls. The
 * result tells the caller whether to go on with the next item or give up the trap.
 */
#include "peer/trapvars.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "peer/mibdefs.h"
#include "runtime/log.h"
#include "runtime/oid.h"

namespace peer {

namespace {

constexpr char ENTERPRISES[] = "enterprises";
constexpr char ENTERPRISES_OID[] = ".1.3.6.1.4.1";

struct CharFree {
  void operator()(char *p) const { std::free(p); }
};

bool digit(char c) { return c >= '0' && c <= '9'; }

// net-snmp's type letters.
constexpr char LETTER_INTEGER = 'i';
constexpr char LETTER_STRING = 's';
constexpr char LETTER_HEX = 'x';
constexpr char LETTER_OID = 'o';

// The value is passed as text for every type; the letter tells net-snmp how to parse it.
bool add(snmp_pdu *request, const oid *name, size_t length, char letter, const char *value,
         const char *failure) {
  if (snmp_add_var(request, name, length, letter, value) == 0) return true;
  rt::agentlog_printf("%s", failure);
  return false;
}

}  // namespace

// Walks back over the digits and dots that end the name, then reads numbers from the first dot in
// that run. "host/disk3.4" has the run "3.4" and gives only 4; "host/cpu1" has no dot and gives 0
// numbers.
int trap_instance_numbers(const char *regname, uint32_t numbers[TRAP_INSTANCE_MAX]) {
  const char *end = regname + std::strlen(regname);
  const char *run = end;
  while (run > regname && (digit(run[-1]) || run[-1] == '.')) --run;
  const char *p = static_cast<const char *>(std::memchr(run, '.', static_cast<size_t>(end - run)));
  int count = 0;
  while (p != nullptr && *p == '.' && count < TRAP_INSTANCE_MAX) {
    ++p;
    // A dot without a digit behind it ends the list, so "cpu.1." gives just 1.
    if (!digit(*p)) break;
    char *after = nullptr;
    // strtoul stops at the first non-digit, which is the next dot or the final NUL.
    numbers[count++] = static_cast<uint32_t>(std::strtoul(p, &after, 10));
    p = after;
  }
  return count;
}

std::string trap_hex_text(const unsigned char *bytes, size_t length) {
  static constexpr char DIGITS[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(2 * length);
  for (size_t i = 0; i < length; ++i) {
    // The high half goes first and a leading zero is kept: byte 0x0A gives "0A".
    out.push_back(DIGITS[bytes[i] >> 4]);
    out.push_back(DIGITS[bytes[i] & 0xF]);
  }
  return out;
}

std::string trap_oid_text(const std::string &text) {
  const size_t n = std::strlen(ENTERPRISES);
  // A text shorter than the prefix compares unequal, so substr never starts past the end.
  // "enterprises.9.2" becomes ".1.3.6.1.4.1.9.2".
  if (text.compare(0, n, ENTERPRISES) == 0) return ENTERPRISES_OID + text.substr(n);
  return text;
}

TrapItem trap_add_item(snmp_pdu *request, const rt::obj_header *record, int32_t item_id,
                       const uint32_t *instance, int instance_count, int32_t trap_id) {
  // Ids are zero-based positions: with 5 items, 0 to 4 pass. The check must come before the
  // pointer arithmetic below, and left_out lets the trap's other items go on.
  if (item_id < 0 || item_id >= record->item_count.get()) {
    rt::agentlog_printf("do_snmp_trap: item id %d is not an item of %s, left out\n", item_id,
                        record->reg_name);
    return TrapItem::left_out;
  }
  const rt::obj_item *item = rt::obj_items(record) + item_id;
  const std::string name(rt::obj_item_name(item));
  int kind = 0;
  std::unique_ptr<char, CharFree> text(find_mib_oid(name.c_str(), &kind));
  if (!text) {
    rt::agentlog_printf("do_snmp_trap: MIB %s NOT FOUND!\n", name.c_str());
    return TrapItem::failed;
  }
  rt::OidPtr def(rt::vlt_make_oid_from_dot(text.get()));
  if (!def) {
    rt::agentlog_printf("do_snmp_trap: vlt_make_oid_from_dot on %s failed!\n", text.get());
    return TrapItem::failed;
  }
  oid words[TRAP_OID_MAX];
  size_t length = 0;
  // Both loops stop at TRAP_OID_MAX to stay inside words: a 28-word definition has room for two
  // instance numbers.
  for (int i = 0; i < def->count && length < TRAP_OID_MAX; ++i) words[length++] = def->words[i];
  if (kind == TABLE)
    for (int i = 0; i < instance_count && length < TRAP_OID_MAX; ++i) words[length++] = instance[i];

  // Large enough for the longest value, "-2147483648", which needs 12 bytes with its NUL.
  char number[16];
  switch (item->type) {
    case rt::ITEM_UNSIGNED:
    case rt::ITEM_SIGNED:
      if (item->type == rt::ITEM_UNSIGNED)
        std::snprintf(number, sizeof number, "%u", rt::obj_item_u32(item));
      else
        std::snprintf(number, sizeof number, "%d", rt::obj_item_i32(item));
      return add(request, words, length, LETTER_INTEGER, number,
                 "do_snmp_trap: snmp_add_var call failed on (UN)SIGNED_TYPE MIB.\n")
                 ? TrapItem::added
                 : TrapItem::failed;
    case rt::ITEM_STRING:
      return add(request, words, length, LETTER_STRING,
                 std::string(rt::obj_item_text(item)).c_str(),
                 "do_snmp_trap: snmp_add_var call failed on STRING_TYPE MIB.\n")
                 ? TrapItem::added
                 : TrapItem::failed;
    case rt::ITEM_RAW: {
      // The current length, never beyond what the item reserves.
      const size_t n = item->length.get() <= item->max_length.get() ? item->length.get()
                                                                    : item->max_length.get();
      // Raw bytes may contain zeros, which would end a C string early, so they travel as
      // hexadecimal text.
      return add(request, words, length, LETTER_HEX,
                 trap_hex_text(rt::obj_item_value(item), n).c_str(),
                 "do_snmp_trap: snmp_add_var call failed on RAW_TYPE MIB.\n")
                 ? TrapItem::added
                 : TrapItem::failed;
    }
    case rt::ITEM_OID:
      return add(request, words, length, LETTER_OID,
                 trap_oid_text(std::string(rt::obj_item_text(item))).c_str(),
                 "do_snmp_trap: snmp_add_var call failed on OID_TYPE MIB.\n")
                 ? TrapItem::added
                 : TrapItem::failed;
    default:
      // The gauge and IP address types that vlt_mib_get handles also end up here.
      rt::agentlog_printf("do_snmp_trap: info->type(%d) is not recognized, trap id = %d\n",
                          item->type, trap_id);
      return TrapItem::left_out;
  }
}

}  // namespace peer
