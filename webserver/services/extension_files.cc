// Saving and reloading extension files.
#include "webserver/services/extension_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "runtime/fd.h"
#include "webserver/core/debug.h"
#include "webserver/core/files.h"
#include "webserver/core/ident.h"
#include "webserver/core/pool.h"
#include "webserver/core/probe.h"
#include "webserver/core/server.h"
#include "webserver/core/thread.h"
#include "webserver/services/exfile.h"
#include "webserver/services/registry.h"
#include "webserver/services/sharedfile.h"

namespace wssvc {

namespace {

// Writes this process's registry entries to its extension file and reads such files back, either
// to register their entries or to look for one. Saving filters the server's list by Redirect,
// builds one image in memory and replaces the file with it. Both readers load the whole file
// first, then step through it with ex_image_next, which moves an offset from entry to entry and
// puts what it allocates in a temporary pool group that is cleared at the end.
constexpr const char *TAG = "register";
constexpr const char *RELOAD = "VltWbsoReloadIsapiExtension";

// The file's bytes: up to three attempts, an empty file retried after a second (its owner may
// be writing it). False when it is missing or stays unreadable.
bool read_ex_file(const std::string &path, std::string *bytes) {
  for (int attempt = 0; attempt < 3; attempt++) {
    struct stat st;
    // lstat does not follow a symbolic link, so a link at this path is refused just as a directory
    // is.
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    rt::Fd fd(VltWbsoOpenSharedFileWithWait(path.c_str(), SHARED_OPEN, wscore::OS_LOCK_WRITE,
                                            SHARED_FILE_MODE, SHARED_WAIT_SECONDS));
    if (fd.get() < 0) continue;
    if (!shared_read_all(fd.get(), bytes, EX_FILE_LIMIT)) return false;
    if (!bytes->empty()) return true;
    // Closed before the pause, so that this reader does not keep the file open while its owner may
    // be writing it.
    fd.reset();
    // The last attempt is not followed by a pause, so a file that stays empty costs two seconds of
    // sleep, not three.
    if (attempt < 2) wscore::OSSleep(1000);
  }
  return false;
}

// The result is used as a format string: each text must take the caller's name and then the
// entry's offset, in that order.
const char *damage_text(ExRead r) {
  switch (r) {
    case ExRead::BAD_DESCRIPTION:
      return "%s: description error @%08X";
    case ExRead::BAD_PROPERTIES:
      return "%s: properties error @%08X";
    case ExRead::BAD_STATUS:
      return "%s: status error @%08X";
    default:
      return "%s: size error @%08X";
  }
}

}  // namespace

std::string ex_file_path(wscore::WBSOServer *server, uint32_t configuration_id) {
  char digits[8];
  wscore::EncodeBase32(configuration_id, digits, 6);
  return std::string(server->StartupConfig->ConfigBase) + "/EX" + digits + ".CFG";
}

bool VltWbsoSaveIsapiExtension(wscore::WBSOServer *server) {
  char own[60];
  own_redirect(server, own, sizeof own);
  std::string image;
  uint32_t count = 0;
  for (const WBSOIsapiReference *e = server->Extensions; e && count < REGISTRY_MAX_ENTRIES;
       e = e->Next) {
    // Entries that were registered from other processes' files carry another Redirect and stay out
    // of this file.
    if (strcmp(e->Redirect, own) != 0) continue;
    ex_image_append(*e, &image);
    count++;
  }
  if (count == 0 || server->StartupConfig->ConfigBase[0] == '\0') return true;
  // Never rewritten in place: a full disk or a kill halfway would leave a cut file.
  return shared_rewrite_file(ex_file_path(server, server->ConfigurationId), image,
                             "VltWbsoSaveIsapiExtension");
}

void VltWbsoReloadIsapiExtension(wscore::WBSOServer *server, uint32_t configuration_id, int port) {
  std::string path = ex_file_path(server, configuration_id);
  std::string bytes;
  if (!read_ex_file(path, &bytes)) return;
  ExEntryImage first{};
  if (bytes.size() >= sizeof first) memcpy(&first, bytes.data(), sizeof first);
  // The field comes from the file and may lack its NUL, which strcmp and the %s below rely on.
  first.HostName[sizeof first.HostName - 1] = '\0';
  // The host is compared only when a whole first entry of the expected size is there. A shorter or
  // different file goes on to the loop, which reports the damage and leaves the file in place.
  if (bytes.size() >= sizeof first && first.Size.get() == EX_ENTRY_SIZE &&
      strcmp(first.HostName, server->HostName) != 0) {
    wscore::DebugPrint("%s: invalid (%d > %d) || ('%s' != '%s')", RELOAD,
                       static_cast<int>(first.Size.get()), static_cast<int>(bytes.size()),
                       first.HostName, server->HostName);
    unlink(path.c_str());
    return;
  }
  uint32_t group = wscore::POOL_NEW_GROUP;
  // The one-byte block is there for its group: the variable is passed by address here, then serves
  // every entry read and the clear at the end.
  wscore::VltWbsoCallocMemory(&server->PoolRoot, &group, 1, 1, TAG, __LINE__);
  PoolPlace temporary{&server->PoolRoot, &group};
  size_t offset = 0;
  for (;;) {
    WBSOIsapiReference entry;
    // Kept because ex_image_next moves offset, while the damage message names where the entry
    // began.
    size_t at = offset;
    ExRead r = ex_image_next(bytes.data(), bytes.size(), &offset, temporary, &entry);
    if (r == ExRead::END) break;
    if (r != ExRead::ENTRY) {
      wscore::DebugPrint(damage_text(r), RELOAD, static_cast<unsigned>(at));
      break;
    }
    // For a removed process only the port is overwritten; the Redirect and address read from the
    // file are kept.
    if (port == -1) {
      snprintf(entry.HostInetPort, sizeof entry.HostInetPort, "-1");
    } else if (port == 0) {
      wscore::DebugPrint("%s: port is 0", RELOAD);
      unlink(path.c_str());
      break;
    } else {
      entry.HostInetAddress[0] = '\0';
      entry.Redirect[0] = '\0';
      snprintf(entry.HostInetPort, sizeof entry.HostInetPort, "%d", port);
      if (wscore::VltWbsoIsPortBound(port, server) == 0) {
        wscore::DebugPrint("%s: remove %s", RELOAD, path.c_str());
        unlink(path.c_str());
        break;
      }
      wscore::DebugPrint("%s: bound", RELOAD);
      // The file's owner has this server's own port, so reading stops before its first entry is
      // registered, and the file stays.
      if (static_cast<uint32_t>(port) == (server->Port & wscore::PORT_MASK)) break;
    }
    if (VltWbsoRegisterIsapiReference(server, &entry, nullptr) != 0) break;
  }
  // Nothing that ex_image_next placed in the temporary group may be used after this.
  wscore::VltWbsoClearPool(server->PoolRoot, group, TAG, __LINE__);
}

int IsExtensionInFile(wscore::WBSOServer *server, uint32_t configuration_id,
                      const WBSOIsapiReference *entry) {
  std::string bytes;
  if (!read_ex_file(ex_file_path(server, configuration_id), &bytes)) return 0;
  uint32_t group = wscore::POOL_NEW_GROUP;
  wscore::VltWbsoCallocMemory(&server->PoolRoot, &group, 1, 1, TAG, __LINE__);
  PoolPlace temporary{&server->PoolRoot, &group};
  int found = 0;
  size_t offset = 0;
  WBSOIsapiReference e;
  // A damaged entry ends the search just as the end of the file does, so a match behind it is not
  // found. Both comparisons are case-sensitive.
  while (!found &&
         ex_image_next(bytes.data(), bytes.size(), &offset, temporary, &e) == ExRead::ENTRY)
    found = strcmp(e.HostInetPort, entry->HostInetPort) == 0 && strcmp(e.Name, entry->Name) == 0;
  wscore::VltWbsoClearPool(server->PoolRoot, group, TAG, __LINE__);
  return found;
}

}  // namespace wssvc
