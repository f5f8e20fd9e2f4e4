// The extension registry: registration, the four kinds of match, and lookups by URL.
#include "webserver/services/registry.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "tests/webserver/services/support.h"
#include "webserver/core/connection.h"
#include "webserver/core/sections.h"
#include "webserver/core/server.h"
#include "webserver/services/extension_files.h"

namespace {

uint32_t answer(wscore::IsapiECB *) { return 1; }

class Registry : public wssvctest::RegistryServer {
 protected:
  // The address and port set by prepare must be in place before anything is registered, because an
  // own entry's redirect is built from them: /Proxy/127_0_0_1/2301. The device id is needed as
  // early, since the ExtensionId starts with it and a colon.
  void SetUp() override {
    prepare(1);
    snprintf(s->DeviceId, sizeof s->DeviceId, "device");
  }

  // Registers an entry of this server's own and returns the raw result: 0 when stored or updated,
  // 1 when the registry is full, 2 when the record is refused. Size has to be the exact structure
  // size, or the record is refused.
  int add(const char *name, const char *script = "") {
    wssvc::WBSOIsapiExtension x{};
    x.Size = sizeof x;
    snprintf(x.Name, sizeof x.Name, "%s", name);
    snprintf(x.Script, sizeof x.Script, "%s", script);
    x.HttpExtensionProc = answer;
    return wssvc::WBSORegisterIsapiExtension(s, &x);
  }

  // An entry of another process, as its extension file would bring it.
  void add_foreign(const char *name, int port) {
    // Another port on the same address is enough to make a different owner. The address is left
    // empty here, and the lookups below expect such entries under /Proxy/127_0_0_1 as well.
    wssvc::WBSOIsapiReference probe{};
    probe.Size = sizeof probe;
    snprintf(probe.Name, sizeof probe.Name, "%s", name);
    snprintf(probe.HostInetPort, sizeof probe.HostInetPort, "%d", port);
    wscore::SectionLock lock(wscore::CS_SERVER, "test", __LINE__);
    // A failed ASSERT in a helper leaves only the helper, so the calling test would run on without
    // the entry.
    ASSERT_EQ(wssvc::VltWbsoRegisterIsapiReference(s, &probe, nullptr), 0);
  }

  // Owner prefix and name are joined because two owners may both have the entry "/": the own one
  // reads /Proxy/127_0_0_1/2301/ and the foreign one /Proxy/127_0_0_1/49401/.
  std::string found(const char *url) {
    wssvc::WBSOIsapiReference *e = wssvc::FindIsapiForUrl(s, url);
    return e ? std::string(e->Redirect) + e->Name : "none";
  }
};

TEST_F(Registry, RegistrationChecksTheRecordAndAddsTheLeadingSlash) {
  wssvc::WBSOIsapiExtension x{};
  // One byte short of the structure is already refused. The three refusals (size, empty name, null
  // server) share the result 2.
  x.Size = sizeof x - 1;
  snprintf(x.Name, sizeof x.Name, "/a");
  EXPECT_EQ(wssvc::WBSORegisterIsapiExtension(s, &x), 2);
  x.Size = sizeof x;
  x.Name[0] = '\0';
  EXPECT_EQ(wssvc::WBSORegisterIsapiExtension(s, &x), 2);
  EXPECT_EQ(wssvc::WBSORegisterIsapiExtension(nullptr, &x), 2);
  // A refused record must leave nothing behind in the list.
  EXPECT_EQ(s->Extensions, nullptr);
  snprintf(x.Name, sizeof x.Name, "noslash");
  // Backslashes become slashes and the mixed run of separators at the end is dropped, which leaves
  // C:/ext/dir.
  snprintf(x.UrlBase, sizeof x.UrlBase, "C:\\ext\\dir\\/");
  EXPECT_EQ(wssvc::WBSORegisterIsapiExtension(s, &x), 0);
  ASSERT_NE(s->Extensions, nullptr);
  EXPECT_STREQ(s->Extensions->Name, "/noslash");
  EXPECT_STREQ(s->Extensions->UrlBase, "C:/ext/dir");
  EXPECT_STREQ(s->Extensions->Redirect, "/Proxy/127_0_0_1/2301");
  EXPECT_STREQ(s->Extensions->HostInetAddress, "127.0.0.1");
  EXPECT_STREQ(s->Extensions->HostInetPort, "2301");
  EXPECT_STREQ(s->Extensions->HostName, "here");
  // Seven characters cover "device:"; what follows the colon is left open.
  EXPECT_EQ(strncmp(s->Extensions->ExtensionId, "device:", 7), 0);
  EXPECT_EQ(s->Extensions->Size, sizeof(wssvc::WBSOIsapiReference));
  EXPECT_TRUE(s->Flags & wscore::SERVER_REGISTER_REQUESTED);
  EXPECT_EQ(add("/noslash"), 0);  // the same again updates the entry
  EXPECT_EQ(s->Extensions->Next, nullptr);
}

TEST_F(Registry, UrlsFindTheirEntryByEachKindOfMatch) {
  ASSERT_EQ(add("/"), 0);
  ASSERT_EQ(add("/agent"), 0);
  // The script path shares no prefix with the name /tools, so the probe at the end can reach this
  // entry by its script alone.
  ASSERT_EQ(add("/tools", "/scripts/run.cgi"), 0);
  add_foreign("/", 49401);
  add_foreign("/remote", 49401);
  // Expected values carry the owner prefix, so a hit on the right name under the wrong port fails
  // too.
  const struct {
    const char *url;
    const char *entry;
  } cases[] = {
      {"/agent", "/Proxy/127_0_0_1/2301/agent"},
      {"/agent/page.htm", "/Proxy/127_0_0_1/2301/agent"},
      {"/AGENT/x", "/Proxy/127_0_0_1/2301/agent"},
      {"/agents", "/Proxy/127_0_0_1/2301/"},  // not below /agent: the root, by slash
      {"/nothing/here", "/Proxy/127_0_0_1/2301/"},
      {"/remote/x", "/Proxy/127_0_0_1/49401/remote"},  // a name match of a foreign entry
      {"/Proxy/127_0_0_1/49401/remote/y", "/Proxy/127_0_0_1/49401/remote"},  // full match
      {"/Proxy/127_0_0_1/49401/other", "/Proxy/127_0_0_1/49401/"},           // that owner's root
      {"/Proxy/127_0_0_1/49402/x", "none"},  // an owner without entries here
  };
  for (const auto &c : cases) EXPECT_EQ(found(c.url), c.entry) << c.url;

  // The name alone would reach no more than the root by slash. The script, given in other letter
  // case, has to lead to /tools instead.
  wssvc::WBSOIsapiReference probe{};
  probe.Size = sizeof probe;
  snprintf(probe.Name, sizeof probe.Name, "/unrelated");
  snprintf(probe.Script, sizeof probe.Script, "/SCRIPTS/RUN.CGI");
  // FindIsapi is called with the server section held. The lock ends with the test body, before
  // TearDown enters the same section to free the list.
  wscore::SectionLock lock(wscore::CS_SERVER, "test", __LINE__);
  wssvc::WBSOIsapiReference *tail = nullptr;
  wssvc::WBSOIsapiReference *e = wssvc::FindIsapi(s, &probe, &tail, wssvc::FIND_SLASH);
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->Name, "/tools");  // the script match wins over everything
  ASSERT_NE(tail, nullptr);
  // The tail is the last entry of the list, not the match: /remote was added last.
  EXPECT_STREQ(tail->Name, "/remote");
}

TEST_F(Registry, ASecondOwnerOfANameRemovesTheFirst) {
  add_foreign("/shared", 49401);
  // The order matters: the foreign owner comes first, and the later registration of the same name
  // takes its place.
  ASSERT_EQ(add("/shared"), 0);
  int count = 0;
  // Walking the whole list, instead of looking the name up, also reveals a leftover that a lookup
  // would hide behind the first match.
  for (wssvc::WBSOIsapiReference *e = s->Extensions; e; e = e->Next) {
    count++;
    EXPECT_STREQ(e->Redirect, "/Proxy/127_0_0_1/2301");
  }
  EXPECT_EQ(count, 1);
}

TEST_F(Registry, TheRegistryIsCapped) {
  // The names must differ (/e0, /e1 and so on), since a repeated name would update its entry and
  // never fill the table.
  for (uint32_t i = 0; i < wssvc::REGISTRY_MAX_ENTRIES; i++)
    ASSERT_EQ(add(("/e" + std::to_string(i)).c_str()), 0);
  EXPECT_EQ(add("/one-more"), 1);
}

TEST(ProxyUrl, PrefixesAndTheirParts) {
  // The result is the length of the owner prefix, or 0 when there is none: /Proxy is 6, /127_0_0_1
  // is 10 and /49401 is 6, together 22. The zero rows lack a port, have three, five or empty
  // address parts, a part above 255, a port above 65535, or a port that runs into a letter.
  const struct {
    const char *url;
    size_t length;
  } cases[] = {
      {"/Proxy/127_0_0_1/49401", 22},
      {"/proxy/10_1_2_3/2301/page", 20},
      {"/Proxy/127_0_0_1/", 0},
      {"/Proxy/127_0_1/2301", 0},
      {"/Proxy/127_0_0_1_5/2301", 0},
      {"/Proxy/127__0_1/2301", 0},
      {"/Proxy/256_0_0_1/2301", 0},
      {"/Proxy/1_2_3_4/99999", 0},
      {"/Proxy/1_2_3_4/80x", 0},
      {"/Proxyx/1_2_3_4/80", 0},
      {"/other", 0},
  };
  for (const auto &c : cases)
    EXPECT_EQ(wssvc::ParseProxyUrl(c.url, nullptr, nullptr), c.length) << c.url;
  uint8_t address[4];
  uint32_t port = 0;
  // The address comes back in written order, 10 first and 3 last, and the port as a plain number.
  // Both outputs may be null when only the length is wanted, as in the loop above.
  ASSERT_EQ(wssvc::ParseProxyUrl("/Proxy/10_1_2_3/2301/x", address, &port), 20u);
  EXPECT_EQ(address[0], 10);
  EXPECT_EQ(address[3], 3);
  EXPECT_EQ(port, 2301u);
}

TEST_F(Registry, ScriptsRegisterOnlyWhenInstalled) {
  std::string ext = root.root() + "/ext";
  // The script name is looked up below this directory, so it must be set before the first call.
  snprintf(s->StartupConfig->ExtensionBase, sizeof s->StartupConfig->ExtensionBase, "%s",
           ext.c_str());
  root.write("ext/cgi/tool.exe", "x");
  wscore::WBSORequest request{};
  request.Server = s;
  char script[] = "/cgi/tool.exe";
  request.Http.ScriptName = script;
  wssvc::WBSOIsapiReference *e = wssvc::AutoRegisterIsapi(&request);
  ASSERT_NE(e, nullptr);
  // The entry is named after the script's directory, while Script keeps the full path.
  EXPECT_STREQ(e->Name, "/cgi");
  EXPECT_STREQ(e->Script, "/cgi/tool.exe");
  EXPECT_EQ(std::string(e->File), ext + "/cgi/tool.exe");
  EXPECT_EQ(std::string(e->UrlBase), ext + "/cgi");
  EXPECT_EQ(e->HttpExtensionProc, nullptr);  // never loaded from a file
  char missing[] = "/cgi/other.exe";
  request.Http.ScriptName = missing;
  EXPECT_EQ(wssvc::AutoRegisterIsapi(&request), nullptr);
  // Joined to the extension base, this path leads back to the tool that exists, so a null answer
  // comes from the climbing path and not from an absent file.
  char climbing[] = "/../ext/cgi/tool.exe";
  request.Http.ScriptName = climbing;
  EXPECT_EQ(wssvc::AutoRegisterIsapi(&request), nullptr);
}

TEST_F(Registry, StatusUpdatesChangeOnlyWhatDiffers) {
  wssvc::WBSOMessage text[2] = {
      {sizeof(wssvc::WBSOMessage), const_cast<char *>("ENG"), const_cast<char *>("fine")}, {}};
  // The counts of 2 include the empty closing element, for the texts as well as for the items.
  wssvc::WBSOStatus items[2] = {
      {sizeof(wssvc::WBSOStatus), const_cast<char *>("disk"), 2, text, 1, 1}, {}};
  wssvc::WBSOIsapiExtension x{};
  x.Size = sizeof x;
  snprintf(x.Name, sizeof x.Name, "/agent");
  x.Status = items;
  x.StatusCount = 2;
  ASSERT_EQ(wssvc::WBSORegisterIsapiExtension(s, &x), 0);
  // The pointer is kept across the updates below, which change the stored item in place.
  wssvc::WBSOStatus *item = &s->Extensions->Status[0];
  EXPECT_NE(item->Name, items[0].Name);  // a deep copy
  uint32_t one = 1, three = 3;
  // Name and item match in any letter case. Both numbers already equal the stored 1, so the result
  // is 0 for no change.
  EXPECT_EQ(wssvc::WBSOStatusUpdate(s, "/AGENT", "DISK", 0, nullptr, &one, &one), 0);
  // A null pointer leaves its value alone: only the condition goes from 1 to 3, and the result is
  // 1.
  EXPECT_EQ(wssvc::WBSOStatusUpdate(s, "/agent", "disk", 0, nullptr, &three, nullptr), 1);
  EXPECT_EQ(item->Condition, 3u);
  wssvc::WBSOMessage worse[2] = {
      {sizeof(wssvc::WBSOMessage), const_cast<char *>("ENG"), const_cast<char *>("full")}, {}};
  EXPECT_EQ(wssvc::WBSOStatusUpdate(s, "/agent", "disk", 2, worse, nullptr, nullptr), 1);
  EXPECT_STREQ(item->Description[0].Content, "full");
  // The same text a second time is no change, and the unknown item on the next line gives 0 too,
  // so 0 does not prove that the item exists.
  EXPECT_EQ(wssvc::WBSOStatusUpdate(s, "/agent", "disk", 2, worse, nullptr, nullptr), 0);
  EXPECT_EQ(wssvc::WBSOStatusUpdate(s, "/agent", "none", 2, worse, nullptr, nullptr), 0);
}

}  // namespace
