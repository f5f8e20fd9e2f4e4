/*
 * Checks the snmpd.conf reader by writing small config files and asking for the community, the
 * trap community and the trap sinks. A ConfDir supplies a private directory and points the
 * environment at it; it has to exist before the first query on an SnmpState, because that query
 * reads the file and later ones answer from the state. take() and sinks_of() turn the returned
 * malloc memory into C++ values and free it. The last tests cover the search path that is built
 * when SNMPCONFPATH is unset.
 */
#include "runtime/snmpconf.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"

namespace {

// A private snmpd.conf directory on SNMPCONFPATH, and net-snmp's persistent files kept out of
// the machine's /var/lib/snmp.
struct ConfDir {
  sbxtest::TempRoot root;
  ConfDir() {
    // Only persist is made here. The conf directory appears with the first write(), and
    // UnreadableFileLeavesDefaults depends on its absence until then.
    sbxtest::mkdirs(root.root() + "/persist");
    setenv("SNMP_PERSISTENT_DIR", (root.root() + "/persist").c_str(), 1);
    setenv("SNMPCONFPATH", (root.root() + "/conf").c_str(), 1);
    unsetenv("SBX_DEFAULT_COMMUNITY");
  }
  void write(const std::string &conf) const { root.write("conf/snmpd.conf", conf); }
};

// Takes ownership and frees s, so the pointer is dead afterwards. Null becomes nullopt, which
// keeps "no community" apart from an empty one.
std::optional<std::string> take(char *s) {
  if (s == nullptr) return std::nullopt;
  std::string v(s);
  std::free(s);
  return v;
}

using Sink = std::pair<std::string, std::optional<std::string>>;

std::vector<Sink> sinks_of(rt::SnmpState &s) {
  int count = -1;
  char **hosts = nullptr, **comms = nullptr;
  // EXPECT_EQ binds count by reference, so the comparison sees the value the call has stored, not
  // the initial -1.
  EXPECT_EQ(rt::get_trap_sinks(s, &count, &hosts, &comms), count);
  std::vector<Sink> out;
  for (int i = 0; i < count; ++i) {
    // A sink line without a community leaves a null entry in comms, while hosts has a string for
    // every sink.
    out.emplace_back(hosts[i], comms[i] ? std::optional<std::string>(comms[i]) : std::nullopt);
    std::free(hosts[i]);
    std::free(comms[i]);
  }
  // Without sinks no arrays are allocated, and both pointers must still be null.
  if (count == 0) {
    EXPECT_EQ(hosts, nullptr);
    EXPECT_EQ(comms, nullptr);
  }
  std::free(hosts);
  std::free(comms);
  return out;
}

struct ConfCase {
  const char *what;
  std::string conf;
  // Passed in through the flag: 1 asks for a writable community where there is one, 0 accepts the
  // first usable line.
  int prefer;
  std::optional<std::string> community;
  // The expected flag after the call, compared only when a community is found. Otherwise the flag
  // must still hold prefer.
  int writable;
  std::string trap_community;
  // Only trapsink lines count; trap2sink and informsink are passed over. A repeated host keeps its
  // first entry, so h1 stays with c1 and c2 is dropped. Hosts are compared as text, which makes
  // h1:162 a sink of its own.
  std::vector<Sink> sinks;
};

// One community too long for the reader's field. Defined ahead of CONF_CASES because globals in
// one file are initialised in order and a row uses it.
const std::string LONG_COMMUNITY(64, 'c');

// The rows fix the choice of community. With prefer 0 the first usable line stands, even if a
// writable one follows. With prefer 1 a later line replaces a read-only choice, so "a" gives way
// to "b", until an rwcommunity line ends the search. Lines limited to another host, a network, an
// OID or a view are skipped, and so is a community that does not fit.
const ConfCase CONF_CASES[] = {
    {"network source, then no source",
     "rocommunity net 10.0.0.0/8\nrocommunity plain\n",
     0,
     "plain",
     0,
     "garnov",
     {}},
    {"ro then rw, no preference",
     "rocommunity first\nrwcommunity second\n",
     0,
     "first",
     0,
     "garnov",
     {}},
    {"ro then rw, writable preferred",
     "rocommunity first\nrwcommunity second\n",
     1,
     "second",
     1,
     "garnov",
     {}},
    {"rw is final",
     "rwcommunity first\nrwcommunity second\nrocommunity third\n",
     1,
     "first",
     1,
     "garnov",
     {}},
    {"later ro replaces ro when writable preferred",
     "rocommunity a\nrocommunity b\n",
     1,
     "b",
     0,
     "garnov",
     {}},
    {"localhost and 127.0.0.1 sources", "rocommunity lh localhost\n", 0, "lh", 0, "garnov", {}},
    {"127.0.0.1 source", "rwcommunity lo 127.0.0.1\n", 0, "lo", 1, "garnov", {}},
    {"OID restriction",
     "rocommunity lh localhost .1.3.6.1.2.1\n",
     0,
     std::nullopt,
     0,
     "garnov",
     {}},
    {"Debian stock line",
     "rocommunity public default -V systemonly\n",
     0,
     std::nullopt,
     0,
     "garnov",
     {}},
    {"other host as source",
     "rocommunity far 192.0.2.1\nrocommunity lo2 127.0.0.2\n",
     0,
     std::nullopt,
     0,
     "garnov",
     {}},
    {"too long a community is not cut",
     "rocommunity " + LONG_COMMUNITY + "\nrocommunity fits\n",
     0,
     "fits",
     0,
     "garnov",
     {}},
    {"no file lines at all", "", 0, std::nullopt, 0, "garnov", {}},
    {"trap community, last wins, trimmed",
     "trapcommunity  one \ntrapcommunity\t two  \n",
     0,
     std::nullopt,
     0,
     "two",
     {}},
    {"empty trap community keeps the earlier one",
     "trapcommunity kept\ntrapcommunity   \n",
     0,
     std::nullopt,
     0,
     "kept",
     {}},
    {"trap sinks",
     "trapsink h1 c1 162\ntrapsink h1 c2\ntrap2sink h3 c3\ninformsink h4 c4\ntrapsink h2\n"
     "trapsink h1:162 c5\n",
     0,
     std::nullopt,
     0,
     "garnov",
     {{"h1", "c1"}, {"h2", std::nullopt}, {"h1:162", "c5"}}},
    {"snmpd-only tokens around",
     "sysName x\nagentAddress udp:161\nview all included .1\nmaster agentx\npass .1.3 /bin/true\n"
     "rocommunity found\n",
     0,
     "found",
     0,
     "garnov",
     {}},
};

TEST(SnmpConf, CommunitiesAndSinks) {
  for (const auto &c : CONF_CASES) {
    SCOPED_TRACE(c.what);
    // Each row needs its own directory and state, since a state that has read one file would not
    // read the next.
    ConfDir dir;
    dir.write(c.conf);
    rt::SnmpState s;
    int flag = c.prefer;
    EXPECT_EQ(take(rt::find_community_string(s, &flag)), c.community);
    EXPECT_EQ(flag, c.community ? c.writable : c.prefer);
    EXPECT_EQ(take(rt::get_trap_community(s)), c.trap_community);
    EXPECT_EQ(sinks_of(s), c.sinks);
  }
}

TEST(SnmpConf, ReadOncePerState) {
  ConfDir dir;
  dir.write("rocommunity first\ntrapsink h1\n");
  rt::SnmpState s;
  int flag = 0;
  EXPECT_EQ(take(rt::find_community_string(s, &flag)), "first");
  dir.write("rwcommunity changed\ntrapsink h2\ntrapcommunity t\n");
  flag = 1;
  // The community is handed out only by the call that reads the file. Later calls return null and
  // leave the flag alone, although local_community still holds the value.
  EXPECT_EQ(take(rt::find_community_string(s, &flag)), std::nullopt);
  EXPECT_EQ(flag, 1);
  EXPECT_STREQ(s.local_community, "first");
  EXPECT_EQ(take(rt::get_trap_community(s)), "garnov");
  EXPECT_EQ(sinks_of(s), (std::vector<Sink>{{"h1", std::nullopt}}));
}

TEST(SnmpConf, TrapQueriesReadTheFileFirst) {
  ConfDir dir;
  dir.write("trapcommunity tc\nrwcommunity rw\n");
  rt::SnmpState s;
  // Any query triggers the single read, this one included. The community then has to be taken from
  // local_community, because find_community_string() no longer returns it.
  EXPECT_EQ(take(rt::get_trap_community(s)), "tc");
  EXPECT_STREQ(s.local_community, "rw");
  int flag = 0;
  EXPECT_EQ(take(rt::find_community_string(s, &flag)), std::nullopt);
}

TEST(SnmpConf, DefaultCommunityIsASetting) {
  ConfDir dir;
  dir.write("");
  setenv("SBX_DEFAULT_COMMUNITY", "elsewhere", 1);
  rt::SnmpState s;
  // The default is looked up at each query and not stored by the read, so the same state can
  // answer differently once the variable changes.
  EXPECT_EQ(take(rt::get_trap_community(s)), "elsewhere");
  setenv("SBX_DEFAULT_COMMUNITY", "", 1);
  EXPECT_EQ(take(rt::get_trap_community(s)), "garnov");
}

TEST(SnmpConf, OtherTokensAreQuiet) {
  ConfDir dir;
  // One token belongs to snmpd and one is unknown everywhere; net-snmp would normally warn about
  // tokens that no handler is registered for.
  dir.write("sysName quiet\nnoSuchTokenAnywhere 1\ndontLogTCPWrappersConnects yes\n");
  rt::SnmpState s;
  testing::internal::CaptureStderr();
  int flag = 0;
  EXPECT_EQ(take(rt::find_community_string(s, &flag)), std::nullopt);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(SnmpConf, UnreadableFileLeavesDefaults) {
  ConfDir dir;  // the conf directory does not even exist
  rt::SnmpState s;
  int flag = 0;
  EXPECT_EQ(take(rt::find_community_string(s, &flag)), std::nullopt);
  // A failed attempt counts as the read, so later queries do not search for the file again.
  EXPECT_EQ(s.read_count, 1);
  EXPECT_EQ(take(rt::get_trap_community(s)), "garnov");
  EXPECT_TRUE(sinks_of(s).empty());
}

// An unset SNMPCONFPATH is set from the distribution and the home directory before the file is
// read.
TEST(SnmpConf, SearchPathFollowsDistribution) {
  // The home limit lies between these two: 180 characters are put into the path, 181 fall back to
  // "~". Both strings must outlive the table, which keeps their c_str() pointers.
  const std::string LONG_HOME = "/" + std::string(180, 'h');  // 181 characters
  const std::string HOME_180 = LONG_HOME.substr(0, 180);
  struct Case {
    const char *issue;
    const char *home;
    std::string path;
  } cases[] = {
      {"Red Hat Linux release 6.2 (Zoot)\n", "/root",
       "/etc/snmp:/usr/share/snmp:/usr/lib/snmp:/root/.snmp:/var/ucd-snmp"},
      {"Red Hat Linux release 7.1 (Seawolf)\n", "/root",
       "/etc/snmp:/usr/share/snmp:/usr/lib/snmp:/root/.snmp:/var/ucd-snmp"},
      {"Red Hat Linux release 7.2 (Enigma)\n", "/home/op",
       "/etc/snmp:/usr/share/snmp:/usr/lib/snmp:/home/op/.snmp:/var/ucd-snmp"},
      {"Welcome to SuSE Linux 7.0 (i386)\n", "/root",
       "/etc/snmp:/usr/share/snmp:/usr/lib/snmp:/root/.snmp:/var/ucd-snmp"},
      {"Welcome to SuSE Linux 7.2 (i386)\n", "/root",
       "/etc/snmp:/usr/share/snmp:/usr/lib/snmp:/root/.snmp:/var/ucd-snmp"},
      {"Welcome to SuSE SLES-7 (i386)\n", "/root",
       "/usr/share/snmp:/usr/lib/snmp:/root/.snmp:/var/ucd-snmp"},
      {"Caldera OpenLinux 3.1\n", "/root", "/etc/snmp"},
      {"Caldera OpenLinux 3.1.1\n", "/root", "/etc/snmp"},
      {"Debian GNU/Linux 12\n", "/root",
       "/etc/snmp:/usr/share/snmp:/usr/lib/snmp:/root/.snmp:/var/ucd-snmp"},
      {nullptr, nullptr, "/etc/snmp:/usr/share/snmp:/usr/lib/snmp:~/.snmp:/var/ucd-snmp"},
      {"Red Hat Linux release 7.2 (Enigma)\n", LONG_HOME.c_str(),
       "/etc/snmp:/usr/share/snmp:/usr/lib/snmp:~/.snmp:/var/ucd-snmp"},
      {"Red Hat Linux release 7.2 (Enigma)\n", HOME_180.c_str(),
       "/etc/snmp:/usr/share/snmp:/usr/lib/snmp:" + HOME_180 + "/.snmp:/var/ucd-snmp"},
  };
  const char *home = std::getenv("HOME");
  // Copied before the loop because setenv() may invalidate the pointer from getenv(). Afterwards
  // home serves only to tell whether HOME was set at all.
  const std::string saved_home = home != nullptr ? home : "";
  for (const auto &c : cases) {
    SCOPED_TRACE(c.issue != nullptr ? c.issue : "(no /etc/issue)");
    ConfDir dir;
    if (c.issue != nullptr) dir.root.write("host/etc/issue", c.issue);
    rt::Distribution d;
    // The path is checked twice: as computed directly, and below as a real read leaves it in the
    // environment.
    EXPECT_EQ(rt::snmpconf_search_path(d, c.home), c.path);

    // ConfDir has just set this variable, and a path that is set would be kept, so the case would
    // test nothing.
    unsetenv("SNMPCONFPATH");
    if (c.home != nullptr)
      setenv("HOME", c.home, 1);
    else
      unsetenv("HOME");
    rt::SnmpState s;
    // Only the effect on the environment matters here. The result is still freed, since the path
    // names real system directories where a community may be found.
    std::free(rt::find_community_string(s, nullptr));
    const char *set = std::getenv("SNMPCONFPATH");
    EXPECT_EQ(set != nullptr ? std::string(set) : "(unset)", c.path);
  }
  if (home != nullptr)
    setenv("HOME", saved_home.c_str(), 1);
  else
    unsetenv("HOME");
}

// A SNMPCONFPATH that is set already stays as it is.
TEST(SnmpConf, KeepsSearchPathWhenSet) {
  ConfDir dir;
  // This release would give /etc/snmp, so finding /nowhere afterwards shows that the existing
  // setting won.
  dir.root.write("host/etc/issue", "Caldera OpenLinux 3.1.1\n");
  setenv("SNMPCONFPATH", "/nowhere", 1);
  rt::SnmpState s;
  std::free(rt::find_community_string(s, nullptr));
  EXPECT_STREQ(std::getenv("SNMPCONFPATH"), "/nowhere");
}

}  // namespace
