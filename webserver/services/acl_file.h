// The image of VLTWBSD.ACL: the 25-byte signature, then the user records, no end record.
// Only this codec touches the file's bytes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "webserver/services/acl.h"

namespace wssvc {

enum class AclImage {
  OK,
  TOO_SHORT,  // at most the signature
  BAD_SIGNATURE,
  BAD_SIZE,    // a record's Size is not 266, or a part shorter than a record is left
  BAD_HASH,    // a RecordHash differs from the record's fields
  BAD_TEXT,    // a text without its NUL inside the field
  BAD_GROUP,   // a Group that is no row of the group table
  BAD_PSEUDO,  // records 1 and 2 are not the two pseudo-users without a password
  TOO_MANY,    // more than ACL_MAX_RECORDS records
};

// The debug text of a result ("VltWbsoReadACL: error invalid hash" and the like).
const char *acl_image_message(AclImage result);

// Checks the whole image; on OK, *records holds its records in order (at least the two
// pseudo-users). Nothing of a damaged image is returned.
[[nodiscard]] AclImage acl_image_parse(const void *bytes, size_t size,
                                       std::vector<AclRecord> *records);

// The image of a user list that ends with a zero-Size record.
std::string acl_image_build(const AclRecord *list);

// A record with the given texts (each cut to fit its field), its hashes filled: PasswordHash
// from "name:password" unless password is null, then RecordHash.
AclRecord acl_make_record(const char *name, const char *group, const char *password);

}  // namespace wssvc
