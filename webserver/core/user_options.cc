// User options: one Key=Value pair at a time, from the ini files or an administration request.
#include "webserver/core/user_options.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "webserver/core/debug.h"
#include "webserver/core/debug_files.h"
#include "webserver/core/ospath.h"
#include "webserver/core/pool.h"
#include "webserver/core/sections.h"
#include "webserver/core/server.h"
#include "webserver/core/server_trace.h"

namespace wscore {

// The declared size has to match the rows: a count above them would leave entries with a null
// name, which apply_option would then compare with the key. A row's sense must agree with its bit,
// since apply_option derives from it whether on sets or clears the bit.
const UserOptionFlag USER_OPTION_FLAGS[USER_OPTION_COUNT] = {
    {"IpSecurity", 0, OPT_IP_SECURITY_OFF},
    {"UrlSynchronization", 0, OPT_URL_SYNC_OFF},
    {"RequestLogging", 1, OPT_REQUEST_LOGGING_ON},
    {"ActiveDiscovery", 0, OPT_ACTIVE_DISCOVERY_OFF},
    {"AutoDeleteUsers", 0, OPT_AUTO_DELETE_USERS_OFF},
    {"DiscoveryMaster", 0, OPT_DISCOVERY_MASTER_OFF},
    {"FullDiscovery", 1, OPT_FULL_DISCOVERY_ON},
    {"AnonymousAccess", 0, OPT_ANONYMOUS_ACCESS_OFF},
    {"AutoDisableServer", 1, OPT_AUTO_DISABLE_SERVER_ON},
    {"SleepModeCheck", 1, OPT_SLEEP_MODE_CHECK_ON},
    {"LocalSecurityAccess", 1, OPT_LOCAL_SECURITY_ACCESS_ON},
    {"Scheduler", 0, OPT_SCHEDULER_OFF},
    {"TargetFileDelete", 0, OPT_TARGET_FILE_DELETE_OFF},
};

// The one instance is built on the first call, which C++ makes safe for threads arriving together.
// Its fields are atomic one by one, so a reader may see a mix of old and new settings while
// ResetToDefault runs.
UserSettings &user_settings() {
  static UserSettings settings;
  return settings;
}

namespace {

constexpr const char *TAG = "server";

// Flags ResetToDefault keeps: the server's own state, never an option.
constexpr uint32_t KEPT_FLAGS = SERVER_LISTENING | SERVER_REGISTER_REQUESTED | 0x8 |
                                SERVER_STOPPING | SERVER_SHUT_DOWN | SERVER_NO_HOST_ENTITY |
                                SERVER_RELISTEN | SERVER_RECONNECTING | SERVER_REMOVE_RECORD |
                                SERVER_CONFIG_SHUTDOWN | SERVER_DELETE_BASE | SERVER_RECONFIGURE;
// The option bits that are set after a reset (the options whose default the bit expresses).
constexpr uint32_t DEFAULT_OPTION_BITS = OPT_ACTIVE_DISCOVERY_OFF | OPT_IP_SECURITY_OFF |
                                         OPT_URL_SYNC_OFF | OPT_DISCOVERY_MASTER_OFF |
                                         OPT_AUTO_DISABLE_SERVER_ON | OPT_SLEEP_MODE_CHECK_ON;

enum class WordKind { Enabled, Disabled, Other };

// True when value (over its own length) is the start of word, case ignored.
bool starts_word(const char *value, const char *word) {
  size_t n = strlen(value);
  // The length test turns away a value longer than the word, such as offline for off, while a
  // short start is enough: dis stands for disabled.
  return n <= strlen(word) && OSStrnicmp(value, word, n) == 0;
}

// The enabled words are tried first, which settles a value that begins words of both lists: o fits
// on and off and counts as Enabled, whereas of fits only off and is Disabled.
WordKind word_kind(const char *value) {
  for (const char *w : {"enabled", "true", "on", "yes"})
    if (starts_word(value, w)) return WordKind::Enabled;
  for (const char *w : {"disabled", "false", "off", "no"})
    if (starts_word(value, w)) return WordKind::Disabled;
  return WordKind::Other;
}

// A decimal number as "%d" reads it: leading blanks and a sign, then digits; 0 when the text
// does not start with a number or the number does not fit an int.
int decimal(const char *value) {
  // strtol sets errno on overflow but does not clear it on success, so a value left by an earlier
  // call would look like a failure here.
  errno = 0;
  char *end = nullptr;
  long v = strtol(value, &end, 10);
  // The explicit int limits matter where long is 64 bits: 3000000000 then raises no ERANGE but
  // still has to become 0. Text after the digits is ignored, so 12x gives 12.
  if (end == value || errno == ERANGE || v < INT_MIN || v > INT_MAX) return 0;
  return static_cast<int>(v);
}

// Replaces a pooled text of the server (null for none).
void set_server_text(WBSOServer *server, char **field, const char *text) {
  // The old text is freed before the new one is copied, so text must not point into the field
  // being replaced. record_option keeps to this by building the new string in a local copy first.
  if (*field) VltWbsoFreeMemory(*field, TAG, __LINE__);
  *field = nullptr;
  if (!text) return;
  size_t n = strlen(text) + 1;
  auto *copy = static_cast<char *>(
      VltWbsoCallocMemory(&server->PoolRoot, &server->PoolGroup, 1, n, TAG, __LINE__));
  memcpy(copy, text, n);
  *field = copy;
}

// The key part of one option item: up to its '=' or its end.
bool item_has_key(const std::string &item, const char *key) {
  size_t klen = strlen(key);
  // Comparing the whole key part, and not just a prefix, tells keys apart when one begins with the
  // other: ClientProxy has 11 characters, so the item ClientProxySet=on with 14 does not match it.
  size_t end = item.find('=');
  if (end == std::string::npos) end = item.size();
  return end == klen && OSStrnicmp(item.c_str(), key, klen) == 0;
}

// Records an accepted key: drops its earlier item (whole items only, so that DiscoveryGroup1
// never takes DiscoveryGroup10 with it) and appends Key or Key=Value. Section 2 is held.
void record_option(WBSOServer *server, const char *key, const char *value) {
  std::string kept;
  if (server->Options) {
    std::string all = server->Options;
    size_t pos = 0;
    // The last item has no semicolon, so its end is the string's size and pos then becomes size +
    // 1, which ends the loop. Empty items are dropped on the way.
    while (pos <= all.size()) {
      size_t semi = all.find(';', pos);
      if (semi == std::string::npos) semi = all.size();
      std::string item = all.substr(pos, semi - pos);
      if (!item.empty() && !item_has_key(item, key)) {
        if (!kept.empty()) kept += ';';
        kept += item;
      }
      pos = semi + 1;
    }
  }
  // The changed key moves to the end: recording Scheduler with on in
  // Scheduler=off;DefaultLanguage=de leaves DefaultLanguage=de;Scheduler=on.
  if (!kept.empty()) kept += ';';
  kept += key;
  if (*value) {
    kept += '=';
    kept += value;
  }
  set_server_text(server, &server->Options, kept.c_str());
  SERVER_TRACE(DEBUG_CONFIGURATION, "%s: %s\n", "VltWbsoConfigureUserOptions",
               server->Options ? server->Options : "none");
}

void set_default_language(WBSOServer *server, const char *value) {
  const char *lang = *value ? value : OSGetDefaultLanguage();
  // At most three characters of the language are kept.
  snprintf(server->DefaultLanguage, sizeof server->DefaultLanguage, "%.3s", lang);
}

// Applies a key; true when it is to be recorded in the option string.
bool apply_option(WBSOServer *server, const char *key, const char *value) {
  UserSettings &us = user_settings();
  // Parsed up front for the numeric keys. Text that is no number becomes 0, so the keys with a
  // lower limit of 1 reject it along with values that are out of range.
  int v = decimal(value);
  if (OSStricmp(key, "UserExpiration") == 0 || OSStricmp(key, "UserExpirationDays") == 0) {
    if (v < 1 || v > 365) return false;
    us.UserExpirationDays = v;
    return true;
  }
  if (OSStricmp(key, "UserExpirationMinutes") == 0) {
    if (v == 0 || v > 1440) return false;
    us.UserExpirationMinutes = v;
    return true;
  }
  if (OSStricmp(key, "ForceBadPostFailure") == 0) {
    // This key is refused, and so not recorded, unless CheckDebugForm returns nonzero.
    if (!CheckDebugForm(nullptr, 0)) return false;
    WordKind k = word_kind(value);
    if (k == WordKind::Other) return false;
    us.ForceBadPostFailure = k == WordKind::Enabled ? 1 : 0;
    return true;
  }
  if (OSStricmp(key, "DiscoveryInterval") == 0) {
    if (v == 0 || v > 60) return false;
    // One value serves all the server's adapters; DiscoveryGroup below is the key that addresses a
    // single one.
    for (int i = 0; i < server->AdapterCount; i++) server->DiscoveryIntervals[i] = v;
    return true;
  }
  if (OSStricmp(key, "ReleaseFreeMemoryMinutes") == 0) {
    if (v < 0 || v > 1440) return false;
    us.ReleaseFreeMemoryMinutes = v;
    return true;
  }
  if (OSStricmp(key, "ClientTimeout") == 0) {
    if (v < 1 || v > 3600) return false;
    us.ClientTimeoutSeconds = v;
    return true;
  }
  if (OSStricmp(key, "DefaultLanguage") == 0) {
    set_default_language(server, value);
    return true;
  }
  if (OSStricmp(key, "ClientProxy") == 0) {
    set_server_text(server, &server->ClientProxy, *value ? value : nullptr);
    return true;
  }
  if (OSStricmp(key, "ClientProxySet") == 0) {
    WordKind k = word_kind(value);
    if (k == WordKind::Other) return false;
    // Disabling drops the proxy text. Enabling leaves it as it is, because the text itself comes
    // from the ClientProxy key; either way the key is recorded.
    if (k == WordKind::Disabled) set_server_text(server, &server->ClientProxy, nullptr);
    return true;
  }
  static constexpr char GROUP[] = "DiscoveryGroup";
  if (OSStrnicmp(key, GROUP, sizeof GROUP - 1) == 0) {
    int n = 0;
    // The adapter index is the number behind the prefix, so DiscoveryGroup2 with value 7 stores 7
    // for adapter 2. Without a number the index is 0, the first adapter.
    if (sscanf(key + sizeof GROUP - 1, "%d", &n) != 1) n = 0;
    if (n >= 0 && n < server->AdapterCount && v >= 0 && v <= 255)
      server->DiscoveryGroups[n] = static_cast<uint32_t>(v);
    return true;
  }
  for (const UserOptionFlag &f : USER_OPTION_FLAGS) {
    if (OSStricmp(key, f.name) != 0) continue;
    WordKind k = word_kind(value);
    if (k == WordKind::Other) {
      DebugPrint("%s: %s '%s'%s\n", "VltWbsoConfigureUserOptions", key, value,
                 " unknown flag set string, ignored");
      return false;
    }
    // The bit is set when the wanted state is the one it expresses. Scheduler=off: not enabled and
    // sense 0, so both sides are false, they are equal and OPT_SCHEDULER_OFF is set.
    // RequestLogging=off: false against true, so OPT_REQUEST_LOGGING_ON is cleared.
    bool set_bit = (k == WordKind::Enabled) == (f.sense == 1);
    if (set_bit)
      server->Flags |= f.bit;
    else
      server->Flags &= ~f.bit;
    return true;
  }
  return false;
}

}  // namespace

void VltWbsoConfigureUserOptions(WBSOServer *server, const char *key, const char *value) {
  if (!server || !key || !value) return;
  // Handled before the lock because ResetToDefault takes CS_SERVER itself. It is never recorded,
  // as it empties the option string.
  if (OSStricmp(key, "ResetToDefault") == 0) {
    ResetToDefault(server);
    return;
  }
  SectionLock lock(CS_SERVER, TAG, __LINE__);
  // Applying and recording share one hold of the lock, so other holders of CS_SERVER never see a
  // setting that the option string lacks. A rejected pair leaves the earlier item in place.
  if (apply_option(server, key, value)) record_option(server, key, value);
}

void ResetToDefault(WBSOServer *server) {
  UserSettings &us = user_settings();
  SectionLock lock(CS_SERVER, TAG, __LINE__);
  us.UserExpirationDays = 30;
  us.UserExpirationMinutes = 0;
  us.ReleaseFreeMemoryMinutes = 30;
  us.ClientTimeoutSeconds = 30;
  // Bits in neither mask are cleared, which turns a sense 0 option on and a sense 1 option off:
  // Scheduler and AnonymousAccess end up on, RequestLogging and FullDiscovery off. A new server
  // state bit must be added to KEPT_FLAGS or a reset loses it.
  server->Flags = (server->Flags & KEPT_FLAGS) | DEFAULT_OPTION_BITS;
  set_default_language(server, "");
  set_server_text(server, &server->ClientProxy, nullptr);
  for (int i = 0; i < server->AdapterCount; i++) {
    server->DiscoveryIntervals[i] = DEFAULT_DISCOVERY_INTERVAL;
    server->DiscoveryGroups[i] = 0;
    uint8_t *table = server->DiscoveryTables[i];
    // An adapter may have no table; the null test then skips its entries. The table is raw bytes,
    // hence the offset computed from entry size and field position.
    for (int e = 0; table && e < DISCOVERY_ENTRIES; e++)
      table[e * DISCOVERY_ENTRY_SIZE + DISCOVERY_THRESHOLD_OFFSET] = 5;
  }
  set_server_text(server, &server->Options, nullptr);
}

}  // namespace wscore
