/*
 * Reads a description file of keys and values once, keeps its texts and product number, and
 * publishes them as one registry object. The lookup by key and the object step both go through
 * is_appliance, which triggers the single read, so callers need no set-up order. Parsing fills a
 * local record that replaces the shared one in g_app only when it is complete; a missing or
 * partial file leaves the host an ordinary server. do_appliance then copies the kept values into
 * the object.
 */
#include "hostagent/appliance.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>

#include "hostagent/hostfile.h"
#include "hostagent/hostobj.h"
#include "runtime/lib.h"
#include "runtime/log.h"
#include "runtime/paths.h"

namespace hostagent {

namespace {

constexpr int APPLIANCE_GROUP = 21;
constexpr const char *APPLIANCE_NAME = "appliance";
constexpr const char *APPLIANCE_REG_NAME = "host/appliance";

constexpr HostItem APPLIANCE_ITEMS[] = {
    {"vltApMibRevMajor", rt::ITEM_SIGNED, 4, offsetof(ApplianceValues, rev_major)},
    {"vltApMibRevMinor", rt::ITEM_SIGNED, 4, offsetof(ApplianceValues, rev_minor)},
    {"vltApMibCondition", rt::ITEM_SIGNED, 4, offsetof(ApplianceValues, condition)},
    {"vltApOsCommonPollFreq", rt::ITEM_SIGNED, 4, offsetof(ApplianceValues, poll_freq),
     rt::ACCESS_RDWR, appliance_set},
    {"vltApApplianceId", rt::ITEM_SIGNED, 4, offsetof(ApplianceValues, appliance_id)},
    // Settable without a handler: the framework stores the value.
    {"vltApApplianceDescription", rt::ITEM_STRING, APPLIANCE_DESC_SIZE,
     offsetof(ApplianceValues, description), rt::ACCESS_RDWR},
};

// The module's state; the agent's one thread owns it.
struct ApplianceState {
  int read = -1;  // -1 not read yet, 0 an ordinary server, 1 an appliance
  ApplianceInfo info;
  bool created = false;
};
ApplianceState g_app;

bool is_blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// A decimal number as atoi reads it, kept inside the 32-bit range.
int32_t decimal(const std::string &text) {
  // strtoll stops at the first non-digit and saturates on overflow, so "12ab" gives 12, "ab" gives
  // 0 and 99999999999 is cut to 2147483647 below.
  long long v = strtoll(text.c_str(), nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// The text member kept under a key, or null for ProductID and unknown keys.
std::optional<std::string> *text_slot(ApplianceInfo &info, std::string_view key) {
  struct Slot {
    const char *key;
    std::optional<std::string> ApplianceInfo::*member;
  };
  static constexpr Slot SLOTS[] = {
      {"ProductName", &ApplianceInfo::product_name}, {"LomxVersion", &ApplianceInfo::lomx_version},
      {"LomxName", &ApplianceInfo::lomx_name},       {"OsVersion", &ApplianceInfo::os_version},
      {"OsName", &ApplianceInfo::os_name},
  };
  // Lengths are compared first because the key is a view without a NUL, and so that a prefix such
  // as "Os" never matches "OsName".
  for (const Slot &s : SLOTS)
    if (key.size() == strlen(s.key) && strncasecmp(key.data(), s.key, key.size()) == 0)
      return &(info.*s.member);
  return nullptr;
}

bool is_key(std::string_view key, const char *name) {
  return key.size() == strlen(name) && strncasecmp(key.data(), name, key.size()) == 0;
}

// The appliance module's creation step: host/appliance with its revision and condition.
rt::obj_header *do_init() {
  rt::obj_header *obj = host_create_obj(APPLIANCE_NAME, false, sizeof(ApplianceValues),
                                        APPLIANCE_ITEMS, std::size(APPLIANCE_ITEMS));
  if (obj == nullptr) return nullptr;
  ApplianceValues v{};
  v.rev_major.set(rt::get_mib_rev_major(APPLIANCE_GROUP));
  v.rev_minor.set(rt::get_mib_rev_minor(APPLIANCE_GROUP));
  v.condition.set(1);
  v.poll_freq.set(0);
  v.appliance_id.set(0);
  memcpy(rt::obj_values(obj), &v, sizeof v);
  return obj;
}

}  // namespace

bool appliance_parse_line(std::string_view line, ApplianceInfo &info) {
  size_t start = 0;
  while (start < line.size() && is_blank(line[start])) ++start;
  if (start == line.size() || !std::isalpha(static_cast<unsigned char>(line[start]))) return true;
  std::string_view rest = line.substr(start);
  while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r')) rest.remove_suffix(1);

  // The key ends at a blank or '=', so "OsName=X" and "OsName = X" give the same key; without any
  // '=' the value is empty.
  size_t key_end = 0;
  while (key_end < rest.size() && !is_blank(rest[key_end]) && rest[key_end] != '=') ++key_end;
  std::string_view key = rest.substr(0, key_end);
  size_t eq = rest.find('=');
  std::string_view value =
      eq == std::string_view::npos ? std::string_view() : trim(rest.substr(eq + 1));
  // The size test keeps a lone quote character as the value; 'abc' becomes abc, while a value
  // whose end quotes differ stays whole.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    value = value.substr(1, value.size() - 2);

  // The string copies can throw; the exception becomes false here so that init_appliance can log
  // it and stop reading.
  try {
    if (std::optional<std::string> *slot = text_slot(info, key)) {
      *slot = std::string(value);
    } else if (is_key(key, "ProductID")) {
      info.product_id = decimal(std::string(value));
    } else {
      std::string name(key);
      rt::agentlog_printf("init_appliance: unrecognized token %s\n", name.c_str());
    }
  } catch (const std::bad_alloc &) {
    return false;
  }
  return true;
}

bool appliance_complete(const ApplianceInfo &info) {
  // An optional tests true once its key was met, even with an empty value, whereas a ProductID of
  // -888 counts as not given.
  return info.product_name && info.lomx_version && info.lomx_name && info.os_version &&
         info.os_name && info.product_id != PRODUCT_ID_ABSENT;
}

void init_appliance() {
  if (g_app.read != -1) return;
  // Set before the file is opened, so a missing or incomplete file is not tried again until
  // appliance_forget.
  g_app.read = 0;
  g_app.info = ApplianceInfo{};
  ApplianceInfo info;
  bool ok = true;
  bool opened = for_each_line(rt::suite_path(APPLIANCE_FILE).c_str(), [&](const char *line) {
    ok = appliance_parse_line(line, info);
    if (!ok) rt::agentlog_printf("init_appliance: malloc() failed!\n");
    return ok;
  });
  if (!opened) return;
  if (ok && appliance_complete(info)) {
    g_app.info = std::move(info);
    g_app.read = 1;
  }
}

int is_appliance() {
  init_appliance();
  return g_app.read == 1 ? 1 : 0;
}

ApplianceValue get_appliance_value(const char *key) {
  ApplianceValue out;
  if (key == nullptr || is_appliance() == 0) return out;
  std::string_view k(key);
  if (std::optional<std::string> *slot = text_slot(g_app.info, k)) {
    if (*slot) out.text = (*slot)->c_str();
  } else if (is_key(k, "ProductID")) {
    out.number = &g_app.info.product_id;
  }
  return out;
}

int do_appliance() {
  // Zero here lets create_all_objects succeed on an ordinary server, which simply has no such
  // object.
  if (is_appliance() == 0) return 0;
  rt::obj_header *obj =
      host_module_obj(&g_app.created, do_init, APPLIANCE_REG_NAME, "do_appliance");
  if (obj == nullptr) return -1;
  // The values are edited in a local copy and written back whole, so the revision and condition
  // set by do_init pass through unchanged.
  ApplianceValues v;
  memcpy(&v, rt::obj_values(obj), sizeof v);
  v.appliance_id.set(g_app.info.product_id);
  memset(v.description, 0, sizeof v.description);
  // The dereference relies on appliance_complete, which held when g_app.read became 1.
  const std::string &name = *g_app.info.product_name;
  // At most 80 bytes go into the 81 zeroed ones, so the text stays terminated.
  memcpy(v.description, name.data(), std::min(name.size(), sizeof v.description - 1));
  memcpy(rt::obj_values(obj), &v, sizeof v);
  return rt::log_data(obj);
}

int appliance_set(int, rt::obj_header *, rt::obj_item *, const unsigned char *, int) { return -1; }

// Setting read back to -1 makes the next is_appliance read the file again, and clearing created
// makes do_appliance start from its first-call path.
void appliance_forget() { g_app = ApplianceState{}; }

}  // namespace hostagent
