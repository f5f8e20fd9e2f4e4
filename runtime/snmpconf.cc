/*
 * Feeds snmpd.conf through net-snmp's configuration reader once per state and keeps the local
 * community, the trap community and the trap sinks. find_community_string alone starts the read;
 * the other entry points go through it and then copy from the state. During the read net-snmp
 * calls the line handlers, which fill the state behind a static pointer. That pointer and the
 * handler table belong to the whole process, so two reads must not overlap, even for different
 * states.
 */
#include "runtime/snmpconf.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/log.h"

namespace rt {

static constexpr const char CONF_TYPE[] = "snmpd";
static constexpr size_t HOME_MAX = 180;

// Tokens whose lines the community handler takes or ignores; the rest are registered so that
// the reader accepts the file as it stands.
static constexpr const char *COMMUNITY_TOKENS[] = {
    "rocommunity", "rwcommunity", "rouser",      "rwuser",      "com2sec",        "group",
    "view",        "access",      "sysLocation", "sysContact",  "authtrapenable", "proc",
    "procfix",     "exec",        "execfix",     "disk",        "load",           "file",
    "engineBoots", "engineID",    "createUser",  "oldEngineID",
};
// Only trapsink lines are stored; sink_line drops the rest, which are listed so that the reader
// knows them.
static constexpr const char *SINK_TOKENS[] = {"trapsink", "trap2sink", "informsink", "pass"};
static constexpr const char TRAP_COMMUNITY_TOKEN[] = "trapcommunity";

// The state being filled while read_configs runs; net-snmp's handlers carry no context.
static SnmpState *reading = nullptr;

static std::vector<std::string> split_words(const char *line) {
  std::vector<std::string> words;
  const char *p = line;
  while (true) {
    while (*p && std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (*p == '\0') break;
    const char *start = p;
    while (*p && !std::isspace(static_cast<unsigned char>(*p))) ++p;
    words.emplace_back(start, p);
  }
  return words;
}

// A community must fit its 63 characters whole: a cut one would be a different community.
static bool store_community(char (&dst)[SNMP_COMMUNITY_SIZE], const std::string &src) {
  if (src.empty() || src.size() >= sizeof dst) return false;
  std::memcpy(dst, src.c_str(), src.size() + 1);
  return true;
}

static void community_line(const char *token, char *line) {
  SnmpState *s = reading;
  bool rw = std::strcmp(token, "rwcommunity") == 0;
  if (s == nullptr || line == nullptr || (!rw && std::strcmp(token, "rocommunity") != 0)) return;
  // A writable community is final, and a read-only one gives way only when the caller prefers a
  // writable one. With "rocommunity a" followed by "rwcommunity b", preference 0 keeps a, while
  // preference 1 ends with b and writable 1.
  if (s->local_community[0] != '\0' && (s->writable || !s->prefer_writable)) return;

  std::vector<std::string> w = split_words(line);
  if (w.empty()) return;
  bool local_source =
      w.size() == 1 || ((w[1] == "127.0.0.1" || w[1] == "localhost") && w.size() == 2);
  if (!local_source) return;
  // writable is set only after the text was stored, so a community that is too long leaves both
  // fields as they were.
  if (!store_community(s->local_community, w[0])) return;
  if (rw) s->writable = 1;
}

// Trims both ends but keeps blanks inside the text. store_community refuses an empty or too long
// text, so the value of an earlier line survives such a line.
static void trap_community_line(const char *, char *line) {
  SnmpState *s = reading;
  if (s == nullptr || line == nullptr) return;
  const char *begin = line;
  while (*begin && std::isspace(static_cast<unsigned char>(*begin))) ++begin;
  const char *end = begin + std::strlen(begin);
  while (end > begin && std::isspace(static_cast<unsigned char>(end[-1]))) --end;
  store_community(s->trap_community, std::string(begin, end));
}

static void sink_line(const char *token, char *line) {
  SnmpState *s = reading;
  if (s == nullptr || line == nullptr || std::strcmp(token, "trapsink") != 0) return;
  std::vector<std::string> w = split_words(line);
  if (w.empty()) return;
  for (const TrapSink &t : s->trap_sinks)
    if (t.host == w[0]) return;
  TrapSink sink{w[0], std::nullopt};
  if (w.size() > 1) sink.community = w[1];
  s->trap_sinks.push_back(std::move(sink));
}

std::string snmpconf_search_path(Distribution &d, const char *home) {
  std::string h = home != nullptr && std::strlen(home) <= HOME_MAX ? home : "~";
  if (is_distribution(d, "Caldera", "3.1") || is_distribution(d, "Caldera", "3.1.1"))
    return "/etc/snmp";
  if (is_distribution(d, "SuSE", "SLES-7"))
    return "/usr/share/snmp:/usr/lib/snmp:" + h + "/.snmp:/var/ucd-snmp";
  return "/etc/snmp:/usr/share/snmp:/usr/lib/snmp:" + h + "/.snmp:/var/ucd-snmp";
}

// Registers the handlers, runs net-snmp's reader over every snmpd.conf along the path and takes
// the handlers away again, so a later read of other configuration types does not reach them.
static void read_snmpd_conf(SnmpState &s) {
  for (const char *t : COMMUNITY_TOKENS)
    register_config_handler(CONF_TYPE, t, community_line, nullptr, nullptr);
  register_config_handler(CONF_TYPE, TRAP_COMMUNITY_TOKEN, trap_community_line, nullptr, nullptr);
  for (const char *t : SINK_TOKENS)
    register_config_handler(CONF_TYPE, t, sink_line, nullptr, nullptr);

  // The warning switch is global to the library, so its old value is put back after the read.
  int quiet = netsnmp_ds_get_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_NO_TOKEN_WARNINGS);
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_NO_TOKEN_WARNINGS, 1);
  reading = &s;
  read_configs();
  reading = nullptr;
  netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_NO_TOKEN_WARNINGS, quiet);

  for (const char *t : SINK_TOKENS) unregister_config_handler(CONF_TYPE, t);
  unregister_config_handler(CONF_TYPE, TRAP_COMMUNITY_TOKEN);
  for (const char *t : COMMUNITY_TOKENS) unregister_config_handler(CONF_TYPE, t);
}

// The preference is stored before the read_count test, so a later call still changes
// prefer_writable although it reads nothing and returns null.
char *find_community_string(SnmpState &s, int *flag) {
  s.prefer_writable = flag != nullptr ? *flag : 0;
  if (s.read_count != 0) return nullptr;

  // A path already in the environment wins. One set here stays for the whole process, so a second
  // state reads along the same path.
  if (std::getenv("SNMPCONFPATH") == nullptr) {
    std::string path = snmpconf_search_path(s.distro, std::getenv("HOME"));
    if (setenv("SNMPCONFPATH", path.c_str(), 1) != 0)
      agentlog_printf("find_community_string: setenv on SNMPCONFPATH failed!\n");
  }
  // Counted before the read, so a search that finds no file or no community is not repeated.
  s.read_count = 1;
  s.local_community[0] = '\0';
  s.trap_community[0] = '\0';
  s.writable = 0;
  s.trap_sinks.clear();
  read_snmpd_conf(s);

  if (s.local_community[0] == '\0') return nullptr;
  if (flag != nullptr) *flag = s.writable;
  return strdup(s.local_community);
}

char *find_community_string(int *flag) { return find_community_string(snmp_state(), flag); }
char *lookup_community_string(int *flag) { return find_community_string(snmp_state(), flag); }

// find_community_string overwrites the preference with *flag, so the stored one is handed back in;
// the local copy takes the writable result.
void snmpconf_ensure_read(SnmpState &s) {
  if (s.read_count != 0) return;
  int prefer = s.prefer_writable;
  std::free(find_community_string(s, &prefer));
}

static void read_with_no_preference(SnmpState &s) {
  int flag = 0;
  std::free(find_community_string(s, &flag));
}

char *get_trap_community(SnmpState &s) {
  read_with_no_preference(s);
  return strdup(s.trap_community[0] != '\0' ? s.trap_community : default_community());
}

char *get_trap_community() { return get_trap_community(snmp_state()); }

static void free_texts(char **texts, size_t n) {
  if (texts == nullptr) return;
  for (size_t i = 0; i < n; ++i) std::free(texts[i]);
  std::free(texts);
}

// The caller gets both arrays or neither: a failed allocation frees what was copied so far and
// returns 0, the same result as no sinks.
int get_trap_sinks(SnmpState &s, int *count, char ***hosts, char ***communities) {
  read_with_no_preference(s);
  *count = 0;
  *hosts = nullptr;
  *communities = nullptr;
  size_t n = s.trap_sinks.size();
  if (n == 0) return 0;

  // Zeroed, so free_texts can run over half-filled arrays and a sink without a community keeps its
  // null entry.
  auto **h = static_cast<char **>(std::calloc(n, sizeof(char *)));
  auto **c = static_cast<char **>(std::calloc(n, sizeof(char *)));
  bool ok = h != nullptr && c != nullptr;
  for (size_t i = 0; ok && i < n; ++i) {
    const TrapSink &t = s.trap_sinks[i];
    h[i] = strdup(t.host.c_str());
    if (t.community) c[i] = strdup(t.community->c_str());
    ok = h[i] != nullptr && (!t.community || c[i] != nullptr);
  }
  if (!ok) {
    free_texts(h, n);
    free_texts(c, n);
    return 0;
  }
  *count = static_cast<int>(n);
  *hosts = h;
  *communities = c;
  return *count;
}

int get_trap_sinks(int *count, char ***hosts, char ***communities) {
  return get_trap_sinks(snmp_state(), count, hosts, communities);
}

}  // namespace rt
