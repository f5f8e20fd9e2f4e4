// Codes of the words of a MIB definition (syntax, access, status) and their names.
//
// The name parsers never fail: an unknown word gives code 0. The code-to-name functions never
// fail: an unknown code gives "UNKNOWN". Names are static texts.
#pragma once

namespace rt {

enum mib_syntax {
  MIB_SYNTAX_UNKNOWN = 0,
  MIB_SYNTAX_AGGREGATE = 1,
  MIB_SYNTAX_COUNTER = 2,
  MIB_SYNTAX_DISPLAYSTRING = 3,
  MIB_SYNTAX_GAUGE = 4,
  MIB_SYNTAX_INTEGER = 5,
  MIB_SYNTAX_IPADDRESS = 6,
  MIB_SYNTAX_NETWORKADDRESS = 7,
  MIB_SYNTAX_OBJECTID = 8,
  MIB_SYNTAX_OCTETSTRING = 9,
  MIB_SYNTAX_PHYSADDRESS = 10,
  MIB_SYNTAX_TIMETICKS = 11,
};

enum mib_access {
  MIB_ACCESS_UNKNOWN = 0,
  MIB_ACCESS_NOT_ACCESSIBLE = 1,
  MIB_ACCESS_READ_ONLY = 2,
  MIB_ACCESS_READ_WRITE = 3,
};

enum mib_status {
  MIB_STATUS_UNKNOWN = 0,
  MIB_STATUS_DEPRECATED = 1,
  MIB_STATUS_MANDATORY = 2,
  MIB_STATUS_OPTIONAL = 3,
};

// Exact, case-sensitive words as a MIB definition writes them ("INTEGER", "read-only", ...).
mib_syntax mib_syntax_from_name(const char *word);
mib_access mib_access_from_name(const char *word);
mib_status mib_status_from_name(const char *word);

// Upper-case names ("INTEGER", "READ-ONLY", ...).
const char *mib_syntax_name(int code);
const char *mib_access_name(int code);

}  // namespace rt
