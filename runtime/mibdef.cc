/*
 * Translates between the words of a MIB definition and small integer codes. Each table's order is
 * its enum's order, so a word's index plus one is its code and 0 is left for anything unknown. Two
 * templates, code_of and name_of, do the lookups, and the public functions only pick the table.
 */
#include "runtime/mibdef.h"

#include <cstring>
#include <iterator>

namespace rt {

// Tables indexed by code - 1; code 0 is "unknown" in every table.
static constexpr const char *SYNTAX_WORDS[] = {
    "Aggregate",      "Counter",  "DisplayString", "Gauge",       "INTEGER",   "IpAddress",
    "NetworkAddress", "ObjectID", "OctetString",   "PhysAddress", "TimeTicks",
};
static constexpr const char *SYNTAX_NAMES[] = {
    "AGGREGATE",      "COUNTER",  "DISPLAYSTRING", "GAUGE",       "INTEGER",   "IPADDRESS",
    "NETWORKADDRESS", "OBJECTID", "OCTETSTRING",   "PHYSADDRESS", "TIMETICKS",
};
static constexpr const char *ACCESS_WORDS[] = {"not-accessible", "read-only", "read-write"};
static constexpr const char *ACCESS_NAMES[] = {"NOT-ACCESSIBLE", "READ-ONLY", "READ-WRITE"};
static constexpr const char *STATUS_WORDS[] = {"deprecated", "mandatory", "optional"};

// Each size must equal the highest code of its enum, so adding a code without its table entry
// stops the build. The order of the entries is not checked.
static_assert(std::size(SYNTAX_WORDS) == MIB_SYNTAX_TIMETICKS);
static_assert(std::size(SYNTAX_NAMES) == MIB_SYNTAX_TIMETICKS);
static_assert(std::size(ACCESS_WORDS) == MIB_ACCESS_READ_WRITE);
static_assert(std::size(ACCESS_NAMES) == MIB_ACCESS_READ_WRITE);
static_assert(std::size(STATUS_WORDS) == MIB_STATUS_OPTIONAL);

static constexpr const char UNKNOWN[] = "UNKNOWN";

// N is deduced from the table, so the result stays within 0 to N: "read-only" at index 1 gives 2,
// and a null word gives 0.
template <size_t N>
static int code_of(const char *const (&words)[N], const char *word) {
  if (word == nullptr) return 0;
  for (size_t i = 0; i < N; ++i)
    if (std::strcmp(words[i], word) == 0) return static_cast<int>(i + 1);
  return 0;
}

template <size_t N>
static const char *name_of(const char *const (&names)[N], int code) {
  // The test for code < 1 comes first, so a negative code never reaches the conversion to size_t.
  if (code < 1 || static_cast<size_t>(code) > N) return UNKNOWN;
  return names[code - 1];
}

mib_syntax mib_syntax_from_name(const char *word) {
  return static_cast<mib_syntax>(code_of(SYNTAX_WORDS, word));
}
mib_access mib_access_from_name(const char *word) {
  return static_cast<mib_access>(code_of(ACCESS_WORDS, word));
}
mib_status mib_status_from_name(const char *word) {
  return static_cast<mib_status>(code_of(STATUS_WORDS, word));
}

const char *mib_syntax_name(int code) { return name_of(SYNTAX_NAMES, code); }
const char *mib_access_name(int code) { return name_of(ACCESS_NAMES, code); }

}  // namespace rt
