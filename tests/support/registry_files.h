// Crafted registry object files for tests of the peer's answers.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/obj.h"

namespace sbxtest {

struct ItemSpec {
  std::string name;
  int type = rt::ITEM_SIGNED;
  uint32_t number = 0;  // UNSIGNED, SIGNED and the peer's Gauge
  std::string bytes;    // STRING, OID (text) and RAW, IpAddress (bytes)
  int max_length = 0;   // 0: 4 for numbers, bytes + 1 for texts
  int access = rt::ACCESS_RD;
  int status = rt::STATUS_ENABLED;
};

// A number item (UNSIGNED, SIGNED, the peer's Gauge 6) and a byte item (STRING, OID, RAW, 5).
ItemSpec num_item(const std::string &name, int type, uint32_t number, int access = rt::ACCESS_RD,
                  int status = rt::STATUS_ENABLED);
ItemSpec text_item(const std::string &name, int type, const std::string &bytes, int max_length = 0,
                   int access = rt::ACCESS_RD, int status = rt::STATUS_ENABLED);

// Writes the object file <registry root>/<reg_name> (below the current $SBX_ROOT) with the items
// in order, owned by mailbox `owner`.
void write_object(const std::string &reg_name, const std::vector<ItemSpec> &items,
                  pid_t owner = 4242);

}  // namespace sbxtest
