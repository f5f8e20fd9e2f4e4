// The access-control file's image. Sizes are checked against the bytes left before any copy;
// a damaged image yields no records at all, since half a user list is worse than none.
#include "webserver/services/acl_file.h"

#include <cstdio>
#include <cstring>

#include "webserver/services/md5.h"

namespace wssvc {

namespace {

// Turns a user list into the bytes of its file and back. acl_image_parse checks a private copy
// record by record and hands it over only after the last check has passed, while acl_image_build
// writes what the list holds without judging it. acl_make_record fills RecordHash with the same
// AclRecordHash that parsing recomputes, so code that changes a field covered by it must compute
// it again, or the whole image is refused.
bool text_ends_inside(const char *field, size_t size) {
  return memchr(field, '\0', size) != nullptr;
}

bool texts_end_inside(const AclRecord &r) {
  return text_ends_inside(r.Name, sizeof r.Name) && text_ends_inside(r.Group, sizeof r.Group) &&
         text_ends_inside(r.Extra, sizeof r.Extra) &&
         text_ends_inside(r.PasswordHash, sizeof r.PasswordHash) &&
         text_ends_inside(r.RecordHash, sizeof r.RecordHash);
}

bool is_pseudo_user(const AclRecord &r, const char *name) {
  return strcmp(r.Name, name) == 0 && strcmp(r.Group, name) == 0 && r.PasswordHash[0] == '\0';
}

void copy_field(char *field, size_t size, const char *text) {
  snprintf(field, size, "%s", text ? text : "");
}

}  // namespace

const char *acl_image_message(AclImage result) {
  switch (result) {
    case AclImage::OK:
      return "VltWbsoReadACL: file read";
    case AclImage::TOO_SHORT:
      return "VltWbsoReadACL: creating file";
    case AclImage::BAD_SIGNATURE:
      return "VltWbsoReadACL: error in signature";
    case AclImage::BAD_SIZE:
      return "VltWbsoReadACL: error invalid record size";
    case AclImage::BAD_HASH:
      return "VltWbsoReadACL: error invalid hash";
    case AclImage::BAD_TEXT:
      return "VltWbsoReadACL: error unterminated text";
    case AclImage::BAD_GROUP:
      return "VltWbsoReadACL: error unknown group";
    case AclImage::BAD_PSEUDO:
      return "VltWbsoReadACL: error pseudo-users";
    case AclImage::TOO_MANY:
      return "VltWbsoReadACL: error too many records";
  }
  return "VltWbsoReadACL: error";
}

AclImage acl_image_parse(const void *bytes, size_t size, std::vector<AclRecord> *records) {
  records->clear();
  const auto *p = static_cast<const unsigned char *>(bytes);
  if (size <= ACL_SIGNATURE_SIZE) return AclImage::TOO_SHORT;
  if (memcmp(p, ACL_SIGNATURE, ACL_SIGNATURE_SIZE) != 0) return AclImage::BAD_SIGNATURE;
  size_t left = size - ACL_SIGNATURE_SIZE;
  p += ACL_SIGNATURE_SIZE;
  // An image of 557 bytes leaves 532 after the signature, exactly two records; one of 300 bytes
  // leaves 275, and the 9 bytes beyond the first record make it BAD_SIZE.
  if (left % ACL_RECORD_SIZE != 0) return AclImage::BAD_SIZE;
  size_t count = left / ACL_RECORD_SIZE;
  if (count > ACL_MAX_RECORDS) return AclImage::TOO_MANY;
  std::vector<AclRecord> out(count);
  for (size_t i = 0; i < count; i++) {
    AclRecord &r = out[i];
    memcpy(&r, p + i * ACL_RECORD_SIZE, ACL_RECORD_SIZE);
    if (r.Size.get() != ACL_RECORD_SIZE) return AclImage::BAD_SIZE;
    // Must come before the hash and the group lookup: both read the fields as C strings and would
    // run past a field that has no NUL.
    if (!texts_end_inside(r)) return AclImage::BAD_TEXT;
    char hash[ACL_HASH_SIZE];
    AclRecordHash(r, hash);
    if (memcmp(hash, r.RecordHash, ACL_HASH_SIZE) != 0) return AclImage::BAD_HASH;
    if (!FindUserGroup(r.Group)) return AclImage::BAD_GROUP;
  }
  if (count < 2 || !is_pseudo_user(out[0], ANONYMOUS_USER) ||
      !is_pseudo_user(out[1], LOGIN_IN_PROGRESS_USER))
    return AclImage::BAD_PSEUDO;
  *records = std::move(out);
  return AclImage::OK;
}

std::string acl_image_build(const AclRecord *list) {
  std::string image(ACL_SIGNATURE, ACL_SIGNATURE_SIZE);
  // A null list gives the signature alone, 25 bytes, which acl_image_parse reports as TOO_SHORT.
  for (const AclRecord *r = list; r && r->Size.get() != 0; r++)
    image.append(reinterpret_cast<const char *>(r), ACL_RECORD_SIZE);
  return image;
}

AclRecord acl_make_record(const char *name, const char *group, const char *password) {
  AclRecord r{};
  r.Size.set(ACL_RECORD_SIZE);
  copy_field(r.Name, sizeof r.Name, name);
  copy_field(r.Group, sizeof r.Group, group);
  if (password) {
    // Uses the name as stored, not as passed: a name of 70 characters is cut to 63, and the hash
    // covers those 63.
    std::string credentials = std::string(r.Name) + ":" + password;
    MD5HexString(credentials.c_str(), r.PasswordHash);
  }
  // Computed last because it covers PasswordHash as well as the texts.
  AclRecordHash(r, r.RecordHash);
  return r;
}

}  // namespace wssvc
