// Reading and rewriting VLTWBSD.CFG.
#include "webserver/services/procfile.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "runtime/fd.h"
#include "webserver/core/debug.h"
#include "webserver/core/files.h"
#include "webserver/core/ospath.h"
#include "webserver/core/pool.h"
#include "webserver/core/sections.h"
#include "webserver/core/server.h"
#include "webserver/services/cfgfile.h"
#include "webserver/services/extension_files.h"
#include "webserver/services/registry.h"
#include "webserver/services/sharedfile.h"

namespace wssvc {

namespace {

constexpr const char *TAG = "config";
constexpr uint32_t READ_ERROR = 6;  // a short read: the write only closes the file
constexpr size_t CFG_FILE_LIMIT = CFG_HEADER_SIZE + size_t{CFG_RECORD_SIZE} * (CFG_MAX_RECORDS + 1);
// Session user ids are claimed in blocks: the header's counter stays at the end of the block
// being drawn, so the file is read and rewritten once a block rather than once a session.
constexpr uint32_t USER_ID_BLOCK = 64;

// What a read leaves for its write, in one pool block: the records follow the struct.
struct ConfigurationRead {
  uint32_t Error;
  uint32_t HasList;  // 0 for a new or empty file
  uint32_t Count;
  WBSDHeader Header;
};

ConfigurationRead *state(wscore::WBSOServer *server) {
  return static_cast<ConfigurationRead *>(server->Configuration);
}

WBSORecord *records(ConfigurationRead *read) {
  return reinterpret_cast<WBSORecord *>(reinterpret_cast<unsigned char *>(read) + sizeof *read);
}

std::string cfg_path(wscore::WBSOServer *server) {
  return std::string(server->StartupConfig->ConfigBase) + "/" + CFG_FILE_NAME;
}

template <size_t N>
void put_text(char (&field)[N], const char *text) {
  memset(field, 0, N);
  snprintf(field, N, "%s", text);
}

bool of_this_system(const ConfigurationRead *s, const wscore::WBSOServer *server) {
  return s && s->HasList && strcmp(s->Header.SystemName, server->SystemName) == 0;
}

// a is beyond b on the counter's circle (the counter wraps, and must never be sent back to a
// block it has left for good).
bool ahead(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) > 0; }

// The counter the header keeps: the next id rounded up to the end of its block, and never less
// than another process of this system stored, so that a process starting later, which takes
// the counter from the header, draws no id already handed out.
uint32_t stored_last_user(const wscore::WBSOServer *server, const ConfigurationRead *s) {
  uint32_t next = server->LastUser;
  uint32_t end = next + (USER_ID_BLOCK - next % USER_ID_BLOCK) % USER_ID_BLOCK;
  if (of_this_system(s, server) && ahead(s->Header.LastUser.get(), end))
    end = s->Header.LastUser.get();
  return end;
}

WBSDHeader fresh_header(wscore::WBSOServer *server, const ConfigurationRead *s) {
  WBSDHeader h{};
  h.Size.set(CFG_HEADER_SIZE);
  put_text(h.SystemName, server->SystemName);
  put_text(h.DeviceId, server->DeviceId);
  h.LastUser.set(stored_last_user(server, s));
  h.Time.set(static_cast<uint32_t>(time(nullptr)));
  h.ServerId.set(server->ServerId);
  return h;
}

WBSORecord own_record(wscore::WBSOServer *server) {
  const wscore::WBSOStartupConfig *cfg = server->StartupConfig;
  WBSORecord r{};
  r.Size.set(CFG_RECORD_SIZE);
  put_text(r.Name, cfg->Name);
  r.ConfigurationId.set(server->ConfigurationId);
  r.Port.set(server->Port & wscore::PORT_MASK);
  r.Time.set(static_cast<uint32_t>(time(nullptr)));
  r.Marker.set(CFG_MARKER);
  r.VersionMajor.set(wscore::VERSION_MAJOR);
  r.VersionMinor.set(wscore::VERSION_MINOR);
  r.VersionBuild.set(wscore::VERSION_REVISION);
  r.VersionFinal.set(wscore::VERSION_FINAL);
  memcpy(r.ProcessTag, cfg->ProcessTag, sizeof r.ProcessTag);
  r.ProcessType.set(cfg->ProcessType);
  return r;
}

bool file_exists(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// Cleans up after a process marked for deletion: its entries are loaded as removed ("-1")
// and dropped again, then its extension file is deleted.
void drop_marked(wscore::WBSOServer *server, const WBSORecord &r) {
  uint32_t id = r.ConfigurationId.get();
  std::string path = ex_file_path(server, id);
  wscore::DebugPrint("VltWbsoWriteConfiguration[%dw]: load EX%s '%s'", server->ListenSocket,
                     path.c_str() + path.rfind("EX") + 2, r.Name);
  VltWbsoReloadIsapiExtension(server, id, -1);
  for (WBSOIsapiReference *e = server->Extensions; e;)
    e = strcmp(e->HostInetPort, "-1") == 0 ? RemoveIsapiReference(server, e) : e->Next;
  unlink(path.c_str());
}

int remove_entry(const char *path, const struct stat *, int type, struct FTW *) {
  if (type == FTW_DP)
    rmdir(path);
  else
    unlink(path);  // files and symbolic links themselves, never what a link points to
  return 0;
}

void release(wscore::WBSOServer *server) {
  if (server->ConfigFile >= 0) close(server->ConfigFile);
  server->ConfigFile = -1;
  wscore::VltWbsoFreeMemoryAndNull(&server->Configuration, TAG, __LINE__);
}

// Takes the disk blocks of the file's first size bytes; 0, or -1 when the disk has no room. A
// file system that cannot reserve is written as before.
int reserve(int fd, size_t size) {
  if (size == 0 || fallocate(fd, 0, 0, static_cast<off_t>(size)) == 0) return 0;
  return errno == EOPNOTSUPP ? 0 : -1;
}

}  // namespace

void VltWbsoReadConfiguration(wscore::WBSOServer *server) {
  wscore::OSCriticalSection(wscore::CS_SERVERFILE, TAG, __LINE__);
  wscore::VltWbsoFreeMemoryAndNull(&server->Configuration, TAG, __LINE__);
  std::string path = cfg_path(server);
  // Without a configuration base there is no shared file (never one at the file system root).
  int fd = server->StartupConfig->ConfigBase[0] == '\0'
               ? -1
               : VltWbsoOpenSharedFileWithWait(path.c_str(), SHARED_OPEN, wscore::OS_LOCK_WRITE,
                                               SHARED_FILE_MODE, SHARED_WAIT_SECONDS);
  if (fd < 0) {
    wscore::OSEndCriticalSection(wscore::CS_SERVERFILE, TAG, __LINE__);
    return;
  }
  server->ConfigFile = fd;
  std::string bytes;
  bool read = shared_read_all(fd, &bytes, CFG_FILE_LIMIT);
  WBSDHeader header;
  std::vector<WBSORecord> list;
  CfgImage result =
      read ? cfg_image_parse(bytes.data(), bytes.size(), &header, &list) : CfgImage::EMPTY;
  if (result == CfgImage::BAD_RECORD)
    wscore::DebugPrint("VltWbsoReadConfiguration[%dw]: damaged record after %d records",
                       server->ListenSocket, static_cast<int>(list.size()));
  auto *s = static_cast<ConfigurationRead *>(wscore::VltWbsoCallocMemory(
      &server->PoolRoot, &server->PoolGroup, 1,
      sizeof(ConfigurationRead) + list.size() * sizeof(WBSORecord), TAG, __LINE__));
  s->Error = read ? 0 : READ_ERROR;
  s->HasList = result == CfgImage::OK || result == CfgImage::BAD_RECORD;
  s->Count = static_cast<uint32_t>(list.size());
  s->Header = header;
  if (!list.empty()) memcpy(records(s), list.data(), list.size() * sizeof(WBSORecord));
  server->Configuration = s;
  if (wscore::DebugCategoryEnabled(wscore::DEBUG_INFORMATION | wscore::DEBUG_THREADS)) {
    wscore::DebugPrint("VltWbsoReadConfiguration[%dw]: '%s'", server->ListenSocket, path.c_str());
    wscore::DebugPrint("VltWbsoReadConfiguration[%dw]: configuration file opened",
                       server->ListenSocket);
  }
}

void VltWbsoWriteConfiguration(wscore::WBSOServer *server) {
  if (server->ConfigFile < 0) return;  // the read could not open the file: section 4 is free
  ConfigurationRead *s = state(server);
  bool shutting_down = (server->Flags & wscore::SERVER_CONFIG_SHUTDOWN) != 0;
  bool written = false;
  if (s && s->Error == 0) {
    const char *own_name = server->StartupConfig->Name;
    uint32_t own_port = server->Port & wscore::PORT_MASK;
    std::vector<WBSORecord> out;
    for (uint32_t i = 0; s->HasList && i < s->Count; i++) {
      WBSORecord r = records(s)[i];
      if (strcmp(r.Name, CFG_DELETE_NAME) == 0) {
        drop_marked(server, r);
        continue;
      }
      if (strcmp(r.Name, own_name) == 0) continue;
      if (own_port != 0 && r.Port.get() == own_port) r.Port.set(0);
      std::string ex = ex_file_path(server, r.ConfigurationId.get());
      if (!file_exists(ex)) {
        wscore::DebugPrint(
            "VltWbsoWriteConfiguration[%dw]: '%s' not found\n"
            "                                '%s' removed",
            server->ListenSocket, ex.c_str(), r.Name);
        continue;
      }
      out.push_back(r);
    }
    if (!shutting_down) {
      out.push_back(own_record(server));
      written = true;
    }
    std::string image = cfg_image_build(fresh_header(server, s), out);
    // The file is rewritten in place under the lock its readers wait on; room for the whole
    // image is taken first, so that a full disk leaves the old list rather than a cut one.
    if (reserve(server->ConfigFile, image.size()) != 0 ||
        lseek(server->ConfigFile, 0, SEEK_SET) != 0 ||
        !rt::write_all(server->ConfigFile, image.data(), image.size()) ||
        ftruncate(server->ConfigFile, static_cast<off_t>(image.size())) != 0)
      wscore::DebugPrint("VltWbsoWriteConfiguration[%dw]: error writing '%s'", server->ListenSocket,
                         cfg_path(server).c_str());
    if (wscore::DebugCategoryEnabled(wscore::DEBUG_CONFIGURATION))
      wscore::DebugPrint("VltWbsoWriteConfiguration : WBSDHeader, %d WBSORecord%s",
                         static_cast<int>(out.size()), written ? " (our record last)" : "");
    written = !out.empty();
  }
  if (shutting_down && (server->Flags & wscore::SERVER_DELETE_BASE) && !written)
    CloseConfigurationAndCaches(server);
  else
    CloseConfiguration(server);
}

void CloseConfiguration(wscore::WBSOServer *server) {
  if (server->ConfigFile < 0) return;
  release(server);
  wscore::OSEndCriticalSection(wscore::CS_SERVERFILE, TAG, __LINE__);
}

void CloseConfigurationAndCaches(wscore::WBSOServer *server) {
  CloseConfiguration(server);
  const char *base = server->StartupConfig->ConfigBase;
  struct stat st;
  // The base comes from a setting: never let it name the root, someone else's directory or a
  // link to elsewhere.
  if (base[0] != '/' || strcmp(base, "/") == 0 || lstat(base, &st) != 0 || !S_ISDIR(st.st_mode) ||
      st.st_uid != geteuid()) {
    wscore::DebugPrint("CloseConfigurationAndCaches: '%s' not removed", base);
    return;
  }
  nftw(base, remove_entry, 16, FTW_DEPTH | FTW_PHYS | FTW_MOUNT);
}

uint32_t GetNextConfigurationId(wscore::WBSOServer *server) {
  // Within a block the header already covers the id; a file held open is written by its holder.
  if (server->ConfigFile >= 0 || server->LastUser % USER_ID_BLOCK != 0) return server->LastUser++;
  VltWbsoReadConfiguration(server);
  const ConfigurationRead *s = state(server);
  // A block another process of this system has claimed since stays its own.
  if (server->ConfigFile >= 0 && of_this_system(s, server) &&
      ahead(s->Header.LastUser.get(), server->LastUser))
    server->LastUser = s->Header.LastUser.get();
  uint32_t id = server->LastUser++;
  VltWbsoWriteConfiguration(server);
  return id;
}

int VltWbsoUpdateConfigurationTime(wscore::WBSOServer *server, int slot) {
  if (server->ConfigFile >= 0) return 0;
  // Slot 1 stands for any change of the configuration, so pages listing extensions or
  // settings see every registration as well.
  auto now = static_cast<uint32_t>(time(nullptr));
  if (slot == 0) server->TimeSlots[0] = now;
  server->TimeSlots[1] = now;
  VltWbsoReadConfiguration(server);
  VltWbsoWriteConfiguration(server);
  return 0;
}

int VltWbsoRemoveConfiguration(wscore::WBSOServer *server, const char *name) {
  wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
  VltWbsoReadConfiguration(server);
  ConfigurationRead *s = state(server);
  if (s && s->HasList && name && wscore::OSStricmp(s->Header.SystemName, server->SystemName) == 0) {
    for (uint32_t i = 0; i < s->Count; i++) {
      WBSORecord &r = records(s)[i];
      if (wscore::OSStricmp(r.Name, name) != 0) continue;
      put_text(r.Name, CFG_DELETE_NAME);
      break;
    }
  }
  server->Flags |= wscore::SERVER_CONFIG_SHUTDOWN;
  VltWbsoWriteConfiguration(server);
  return 0;
}

void VltWbsoAdoptConfiguration(wscore::WBSOServer *server) {
  ConfigurationRead *s = state(server);
  if (!of_this_system(s, server)) return;
  server->ServerId = s->Header.ServerId.get();
  server->LastUser = s->Header.LastUser.get();
  snprintf(server->DeviceId, sizeof server->DeviceId, "%s", s->Header.DeviceId);
  for (uint32_t i = 0; i < s->Count; i++)
    if (strcmp(records(s)[i].Name, server->StartupConfig->Name) == 0)
      server->ConfigurationId = records(s)[i].ConfigurationId.get();
}

void VltWbsoReloadOtherExtensions(wscore::WBSOServer *server) {
  std::vector<std::pair<uint32_t, int>> others;
  VltWbsoReadConfiguration(server);
  ConfigurationRead *s = state(server);
  for (uint32_t i = 0; s && s->HasList && i < s->Count; i++) {
    const WBSORecord &r = records(s)[i];
    if (strcmp(r.Name, server->StartupConfig->Name) == 0 || strcmp(r.Name, CFG_DELETE_NAME) == 0)
      continue;
    others.emplace_back(r.ConfigurationId.get(),
                        static_cast<int>(r.Port.get() & wscore::PORT_MASK));
  }
  CloseConfiguration(server);
  wscore::SectionLock lock(wscore::CS_SERVER, TAG, __LINE__);
  for (const auto &[id, port] : others) VltWbsoReloadIsapiExtension(server, id, port);
}

}  // namespace wssvc
