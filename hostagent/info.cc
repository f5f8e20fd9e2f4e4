#include "hostagent/info.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "hostagent/appliance.h"
#include "hostagent/hostobj.h"
#include "hostagent/rootfile.h"
#include "runtime/fd.h"
#include "runtime/log.h"

namespace hostagent {

namespace {

constexpr const char *INFO_NAME = "info";
constexpr const char *INFO_REG_NAME = "host/info";
constexpr int ROLE_ITEM = 5;
constexpr int ROLE_DETAIL_ITEM = 6;

constexpr HostItem INFO_ITEMS[] = {
    {"vltHoName", rt::ITEM_STRING, 256, offsetof(InfoValues, name)},
    {"vltHoVersion", rt::ITEM_STRING, 256, offsetof(InfoValues, version)},
    {"vltHoDesc", rt::ITEM_STRING, 256, offsetof(InfoValues, desc)},
    {"vltHoOsType", rt::ITEM_SIGNED, 4, offsetof(InfoValues, os_type)},
    {"vltHoTelnet", rt::ITEM_SIGNED, 4, offsetof(InfoValues, telnet)},
    {"vltHoSystemRole", rt::ITEM_STRING, SYSTEM_ROLE_MAX + 1, offsetof(InfoValues, role),
     rt::ACCESS_RDWR, info_set},
    {"vltHoSystemRoleDetail", rt::ITEM_STRING, SYSTEM_ROLE_DETAIL_MAX + 1,
     offsetof(InfoValues, role_detail), rt::ACCESS_RDWR, info_set},
};

// Copies at most size - 1 bytes of text into a field of `size` bytes, zero-filled behind it.
template <size_t N>
void set_text(char (&field)[N], const char *text) {
  memset(field, 0, N);
  if (text != nullptr) memcpy(field, text, strnlen(text, N - 1));
}

// The appliance's text for key, or "" when it has none.
const char *appliance_text(const char *key) {
  const char *t = get_appliance_value(key).text;
  return t != nullptr ? t : "";
}

// A role file into its field: at most N - 1 bytes, the field cleared first.
template <size_t N>
void read_role_file(const char *file, char (&field)[N]) {
  memset(field, 0, N);
  (void)root_file_read(file, field, N - 1);  // a missing file leaves the field empty
}

// Saves the first N - 1 characters of text to `file`, then into the field.
template <size_t N>
int save_role(const char *who, const char *file, const char *text, char (&field)[N]) {
  size_t len = strnlen(text, N - 1);
  if (root_file_save(who, file, text, len) != 0) return -1;
  set_text(field, text);
  return 0;
}

// Sets vltHoTelnet: TELNET_DOWN when a connection to the local telnet port is refused, else
// TELNET_UP (also when the port or a socket cannot be had).
void test_telnet(InfoValues &v) {
  v.telnet.set(TELNET_UP);
  int port = telnet_port();
  if (port < 0) return;
  rt::Fd s(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (s.get() < 0) return;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(s.get(), reinterpret_cast<const sockaddr *>(&sa), sizeof sa) != 0)
    v.telnet.set(TELNET_DOWN);
}

}  // namespace

int telnet_port() {
  if (const char *env = getenv("SBX_TELNET_PORT"); env != nullptr && *env != '\0') {
    char *end = nullptr;
    long p = strtol(env, &end, 10);
    if (*end == '\0' && p > 0 && p <= 65535) return static_cast<int>(p);
  }
  const servent *se = getservbyname("telnet", "tcp");
  return se != nullptr ? ntohs(static_cast<uint16_t>(se->s_port)) : -1;
}

int info_fill(InfoValues &v) {
  utsname u{};
  (void)uname(&u);
  char release[2 * sizeof u.release + 2];
  snprintf(release, sizeof release, "%sv%s", u.release, u.version);

  if (is_appliance() != 0) {
    set_text(v.name, appliance_text("OsName"));
    set_text(v.version, appliance_text("OsVersion"));
    set_text(v.desc, "");
    v.os_type.set(OS_TYPE_APPLIANCE);
  } else {
    set_text(v.name, "Linux");
    snprintf(v.version, sizeof v.version, "Release: %s", release);  // a display text: may be cut
    snprintf(v.desc, sizeof v.desc, "Host Name: %s", u.nodename);
    v.os_type.set(OS_TYPE_LINUX);
  }
  read_role_file(SYSTEM_ROLE_FILE, v.role);
  read_role_file(SYSTEM_ROLE_DETAIL_FILE, v.role_detail);
  return 0;
}

rt::obj_header *info_create() {
  rt::obj_header *obj =
      host_create_obj(INFO_NAME, true, sizeof(InfoValues), INFO_ITEMS, std::size(INFO_ITEMS));
  if (obj == nullptr) return nullptr;
  InfoValues v{};
  (void)info_fill(v);
  memcpy(rt::obj_values(obj), &v, sizeof v);
  return obj;
}

int do_info(bool create) {
  rt::obj_header *obj = create ? info_create() : host_find_obj(INFO_REG_NAME);
  if (obj == nullptr) return -1;
  InfoValues v;
  memcpy(&v, rt::obj_values(obj), sizeof v);
  test_telnet(v);
  memcpy(rt::obj_values(obj), &v, sizeof v);
  return rt::log_data(obj);
}

int save_system_role(const char *text, InfoValues &v) {
  return save_role("save_system_role", SYSTEM_ROLE_FILE, text, v.role);
}

int save_system_role_detail(const char *text, InfoValues &v) {
  return save_role("save_system_role_detail", SYSTEM_ROLE_DETAIL_FILE, text, v.role_detail);
}

int info_set(int operation, rt::obj_header *obj, rt::obj_item *item, const unsigned char *value,
             int length) {
  int id = item->item_id.get();
  int max = id == ROLE_ITEM          ? SYSTEM_ROLE_MAX
            : id == ROLE_DETAIL_ITEM ? SYSTEM_ROLE_DETAIL_MAX
                                     : -1;
  if (max < 0 || length < 0 || length > max) return -1;
  if (operation == rt::OP_GET) return 0;
  // The framework hands the value terminated; an inner NUL ends the text early.
  const char *text = reinterpret_cast<const char *>(value);
  InfoValues v;
  memcpy(&v, rt::obj_values(obj), sizeof v);
  int rc = id == ROLE_ITEM ? save_system_role(text, v) : save_system_role_detail(text, v);
  if (rc != 0) return -1;
  memcpy(rt::obj_values(obj), &v, sizeof v);
  return 0;
}

}  // namespace hostagent
