// VLTWBSD.ACL on disk. Every process of the host shares it, so a rewrite goes to a temporary
// file that is synced and renamed over the old one: a reader, or a process killed halfway,
// never sees half a list. The whole-file lock is taken on VLTWBSD.ACL.lock, which is never
// renamed, because a lock on the renamed file itself would guard nothing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/fd.h"
#include "webserver/core/debug.h"
#include "webserver/core/files.h"
#include "webserver/core/sections.h"
#include "webserver/core/server.h"
#include "webserver/services/acl.h"
#include "webserver/services/acl_file.h"
#include "webserver/services/acl_list.h"
#include "webserver/services/sharedfile.h"

namespace wssvc {

namespace {

constexpr const char *TAG = "security";
constexpr size_t ACL_FILE_LIMIT = ACL_SIGNATURE_SIZE + ACL_RECORD_SIZE * (ACL_MAX_RECORDS + 1);

std::string acl_path(wscore::WBSOServer *server) {
  char buffer[ACL_PATH_SIZE];
  return VltWbsoGetAclFileName(server, buffer);
}

// The lock of the host's ACL writers and readers, held while the owner lives.
rt::Fd lock_acl(const std::string &path) {
  std::string lock = path + ".lock";
  return rt::Fd(VltWbsoOpenSharedFileWithWait(lock.c_str(), SHARED_OPEN, wscore::OS_LOCK_WRITE,
                                              SHARED_FILE_MODE, SHARED_WAIT_SECONDS));
}

// Caller holds section 2 and the file lock. False when the file could not be replaced.
bool write_list(wscore::WBSOServer *server, const std::string &path) {
  const auto *list = static_cast<const AclRecord *>(server->UserList);
  std::vector<AclRecord> fallback;
  if (!list) {
    fallback = acl_default_list(server);
    fallback.push_back(AclRecord{});
    list = fallback.data();
  }
  return shared_replace_file(path, path + ".tmp", acl_image_build(list), "WriteACL");
}

// The file's bytes; false when it is missing (errno ENOENT) or cannot be read.
bool read_file(const std::string &path, std::string *bytes, bool *missing) {
  *missing = false;
  rt::Fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) {
    *missing = errno == ENOENT;
    return false;
  }
  return shared_read_all(fd.get(), bytes, ACL_FILE_LIMIT);
}

}  // namespace

char *VltWbsoGetAclFileName(wscore::WBSOServer *server, char *buffer) {
  const char *base = server->StartupConfig->ConfigBase;
  int n = snprintf(buffer, ACL_PATH_SIZE, "%s/%s", base, ACL_FILE_NAME);
  if (base[0] == '\0' || n < 0 || static_cast<size_t>(n) >= ACL_PATH_SIZE) buffer[0] = '\0';
  return buffer;
}

int VltWbsoReadACL(wscore::WBSOServer *server) {
  std::string path = acl_path(server);
  if (path.empty()) return 0;
  wscore::SectionLock sessions(wscore::CS_SESSION, TAG, __LINE__);
  wscore::SectionLock state(wscore::CS_SERVER, TAG, __LINE__);
  rt::Fd lock = lock_acl(path);
  if (lock.get() < 0) return 0;  // another writer holds it: the list in force stays
  std::string bytes;
  bool missing = false;
  bool read = read_file(path, &bytes, &missing);
  std::vector<AclRecord> records;
  AclImage result =
      read ? acl_image_parse(bytes.data(), bytes.size(), &records) : AclImage::TOO_SHORT;
  if (result == AclImage::OK) {
    acl_install(server, records);
    return 0;
  }
  wscore::DebugPrint(
      "%s", read || missing ? acl_image_message(result) : "VltWbsoReadACL: error reading file");
  if (!missing) {
    // The damaged file is evidence of what went wrong: keep it, whole, before anything
    // replaces it (the lock is held, so nobody writes it meanwhile).
    std::string aside = path + ".bad";
    if (rename(path.c_str(), aside.c_str()) == 0)
      wscore::DebugPrint("VltWbsoReadACL: damaged file kept as '%s'", aside.c_str());
  }
  // A running server keeps the users it has; only a first load falls back to the defaults.
  if (!server->UserList) acl_install(server, acl_default_list(server));
  (void)write_list(server, path);
  return 0;
}

int WriteACL(wscore::WBSOServer *server) {
  std::string path = acl_path(server);
  if (path.empty()) return 0;
  wscore::SectionLock state(wscore::CS_SERVER, TAG, __LINE__);
  rt::Fd lock = lock_acl(path);
  return lock.get() >= 0 && write_list(server, path) ? 0 : 1;
}

}  // namespace wssvc
