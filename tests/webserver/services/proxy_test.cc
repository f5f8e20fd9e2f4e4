// The built-in extension's dispatch table, driven through a control block whose server-support
// calls are recorded: each URL without rights, with the rights it needs, and from an address
// that is not one of the host's own (127.0.0.2) -> result, status, what was sent, side effect.
#include "webserver/services/proxy.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/webserver/services/form_fixture.h"
#include "webserver/core/isapi_server.h"
#include "webserver/core/server.h"
#include "webserver/services/proxy_pages.h"
#include "webserver/services/registry.h"

namespace {

using namespace wssvc;
using wssvctest::FormFixture;

struct Recorded {
  // The codes stay in the order of the calls, repeats included; asked() searches them.
  std::vector<uint32_t> codes;
  std::string sent;     // the text of 2015 (a page template) or the name of 2001
  std::string header;   // the header text of code 3
  std::string written;  // WriteClient bytes
  uint32_t rights = 0;  // what 2005 answers
};
// The support functions are plain function pointers with no argument for test data, so what they
// record has to live in a global. run() clears it before each request.
Recorded rec;

// Stands in for the server's support function. It records the call and returns 1 for success
// whatever the code, so the extension goes on as if the server had done the work.
int32_t fake_support(wscore::WBSORequest *, uint32_t code, void *buffer, uint32_t *size,
                     void *data) {
  rec.codes.push_back(code);
  switch (code) {
    case wscore::HSE_REQ_CHECK_SECURITY:
      *static_cast<uint32_t *>(data) = rec.rights;
      break;
    case wscore::HSE_REQ_SEND_BUFFER_FORM:
      // The text comes with its length, which is used instead of looking for a NUL.
      rec.sent.assign(static_cast<const char *>(data), *size);
      break;
    case wscore::HSE_REQ_SEND_GENERIC_FORM:
      // With a size of 0 there is no text to copy, so a fixed word is recorded to show that the
      // call was made.
      rec.sent = *size ? std::string(static_cast<const char *>(data), *size) : "(translated)";
      break;
    case wscore::HSE_REQ_SEND_RESPONSE_HEADER:
      rec.header.assign(static_cast<const char *>(data), *size);
      break;
    case wscore::HSE_REQ_GET_COOKIE:
      snprintf(static_cast<char *>(data), *size, "Veltra-WBSD=C");
      break;
    default:
      (void)buffer;
  }
  return 1;
}
// Appends, so a report sent in several writes is collected whole. The count is left as it came,
// which tells the caller that everything was written.
int32_t fake_write(wscore::WBSORequest *, const void *buffer, uint32_t *bytes, uint32_t) {
  rec.written.append(static_cast<const char *>(buffer), *bytes);
  return 1;
}

class ProxyDispatch : public ::testing::Test {
 protected:
  // The table depends on these values: "north" is the name Verify must match, 3.7 is what
  // Reconnect compares versions with, and 2301 is the port it may mark for moving.
  void SetUp() override {
    wscore::WBSOServer *s = f.server();
    snprintf(s->Name, sizeof s->Name, "north");
    snprintf(s->StartupConfig->Name, sizeof s->StartupConfig->Name, "north");
    s->VersionMajor = 3;
    s->VersionMinor = 7;
    s->VersionFinal = 1;
    s->Port = 2301;
  }
  // Runs path?query from client; the result.
  uint32_t run(const char *path, const char *query = "", const char *client = "127.0.0.1") {
    // The caller sets the rights before the run, so they are carried over while the rest of the
    // record is cleared.
    uint32_t rights = rec.rights;
    rec = Recorded{};
    rec.rights = rights;
    f.reset();
    wscore::WBSORequest *r = f.request();
    r->Http.Method = wscore::METHOD_GET;
    r->Http.Body = const_cast<char *>(query);
    r->Http.ExtensionName = "/";
    // Starts at 200, so a handler that leaves the status alone is seen as 200, even when it
    // refuses the request.
    r->Http.Status = 200;
    inet_pton(AF_INET, client, &r->ClientIp);
    wscore::IsapiECB *ecb = wscore::BuildIsapiECB(r);
    // The two functions are replaced after BuildIsapiECB has filled the block; earlier assignments
    // would be overwritten.
    ecb->ServerSupportFunction = fake_support;
    ecb->WriteClient = fake_write;
    ecb->lpszPathInfo = path;
    ecb->lpszQueryString = query;
    ecb->lpszPathTranslated = "/srv/page.htm";
    uint32_t result = VltWbsoGenericProxyServer(ecb);
    status = r->Http.Status;
    // A message travels as the request's response text, which the default page shows.
    if (r->Http.ResponseText && *r->Http.ResponseText)
      rec.sent += std::string("|") + r->Http.ResponseText;
    return result;
  }
  bool asked(uint32_t code) const {
    for (uint32_t c : rec.codes)
      if (c == code) return true;
    return false;
  }

  FormFixture f;
  int status = 0;
};

// The two differ in the bit 0x2 alone. The ShutdownHttp cases show that this bit is needed: RO is
// refused just as no rights are.
constexpr uint32_t RW = 0x80000003, RO = 0x80000001;

TEST_F(ProxyDispatch, TableOfUrlsRightsAndClients) {
  struct Case {
    const char *path, *query, *client;
    uint32_t rights;
    uint32_t result;
    int status;
    const char *sent;  // a text the sent page holds ("" = nothing sent)
  } cases[] = {
      {"/Proxy/ShutdownHttp", "", "127.0.0.1", 0, 1015, 200, ""},
      {"/Proxy/ShutdownHttp", "", "127.0.0.1", RO, 1015, 200, ""},
      {"/Proxy/ShutdownHttp", "", "127.0.0.1", RW, 1012, 200, "Shutdown HTTP Server"},
      {"/Proxy/shutdownhttp", "", "127.0.0.2", RW, 1012, 200, "Shutdown HTTP Server"},
      {"/Proxy/ShutdownProxy", "", "127.0.0.1", RW, 1013, 200, "Shutdown HTTP Proxy"},
      {"/Proxy/ShutdownProxy", "", "127.0.0.1", 0, 1015, 200, ""},
      {"/Proxy/Upload", "", "127.0.0.1", 0, 1015, 200, ""},
      {"/Proxy/Upload", "", "127.0.0.1", RW, 1, 200, "Upload file unsuccessful"},
      {"/Proxy/Verify", "Name=north", "127.0.0.1", 0, 1, 200, "<!.StringHttpRequest"},
      {"/Proxy/Verify", "Name=North", "127.0.0.1", 0, 1, 404, "<!.StringHttpRequest"},
      {"/Proxy/Verify", "Name=northx", "127.0.0.2", 0, 1, 404, "<!.StringHttpRequest"},
      {"/Proxy/Reconnect", "Version=3.7.0.1", "127.0.0.1", 0, 1, 400, "<!.StringHttpRequest"},
      {"/Proxy/Reconnect", "Version=3.6.9", "127.0.0.1", 0, 1, 400, "<!.StringHttpRequest"},
      {"/Proxy/Reconnect", "Version=3.8.0.0", "127.0.0.1", 0, 1014, 200, "<!.StringHttpRequest"},
      {"/Proxy/Reconnect", "Version=3.7.0.1", "127.0.0.2", 0, 1, 200, "<!.StringHttpRequest"},
      {"/Proxy/Reconnect", "Flag=Reselect", "127.0.0.2", 0, 1, 200, "<!.StringHttpRequest"},
      {"/Proxy/Reconnect", "", "127.0.0.1", 0, 1014, 200, "<!.StringHttpRequest"},
      {"/Proxy/Version", "", "127.0.0.2", 0, 1, 200, "<!.StringHttpRequest"},
      {"/Proxy/Registration", "", "127.0.0.2", 0, 1, 200, "<!.StringHttpRequest"},
      {"/Proxy/LoginResponse", "", "127.0.0.1", 0, 1, 400, "Login to HTTP Server"},
      {"/Proxy/Purge", "User=All", "127.0.0.1", 0, 1015, 200, ""},
      {"/Proxy/Purge", "User=All", "127.0.0.1", RW, 1, 200, "Purge all complete"},
      {"/Proxy/Purge", "User=Current", "127.0.0.2", 0, 1, 200,
       "Purge USER<!.StringHttpRequest=UserId>"},
      {"/Proxy/Purge", "Bad=<!.Tag>", "127.0.0.1", 0, 1, 200, "'Bad=&lt;!.Tag&gt;'"},
      {"/Proxy/StatusReport", "", "127.0.0.1", 0, 1, 200, "<!.StringHttpRequest"},
      {"/Proxy/LookupTag/nowhere", "Tag", "127.0.0.1", 0, 1, 200, ""},
      {"/Proxy/TranslateTag/ext", "Name", "127.0.0.2", 0, 1, 200, "<!.StringHttpRequest"},
      {"/vltlogin.htm", "", "127.0.0.2", 0, 1, 200, "/srv/ext/vltlogin.htm"},
      {"/vltopts.htm", "LoginRequired=yes", "127.0.0.1", 0, 1015, 200, ""},
      {"/vltlogout.htm", "", "127.0.0.1", 0, 1, 200, "/srv/ext/default.htm"},
      {"http://elsewhere/x", "", "127.0.0.1", 0, 4, 200, ""},
      {"/page.htm", "", "127.0.0.2", 0, 1, 200, "/srv/page.htm"},
  };
  // The "/" extension with its UrlBase, as the server registers it.
  WBSOIsapiExtension root{};
  root.Size = sizeof root;
  snprintf(root.Name, sizeof root.Name, "/");
  snprintf(root.UrlBase, sizeof root.UrlBase, "/srv/ext");
  root.HttpExtensionProc = VltWbsoGenericProxyServer;
  ASSERT_EQ(WBSORegisterIsapiExtension(f.server(), &root), 0);
  for (const Case &c : cases) {
    rec.rights = c.rights;
    // The count is compared with its value before the request rather than with a fixed number, so
    // what ran earlier in the process does not matter.
    uint32_t before = proxy_registration_count();
    uint32_t port_before = f.server()->Port;
    SCOPED_TRACE(std::string(c.path) + "?" + c.query + " from " + c.client);
    EXPECT_EQ(run(c.path, c.query, c.client), c.result);
    EXPECT_EQ(status, c.status);
    if (*c.sent) {
      EXPECT_NE(rec.sent.find(c.sent), std::string::npos) << rec.sent;
    } else {
      EXPECT_EQ(rec.sent, "");
    }
    // Side effects: only this host registers or moves the port.
    bool registration =
        strcmp(c.path, "/Proxy/Registration") == 0 && strcmp(c.client, "127.0.0.1") == 0;
    EXPECT_EQ(proxy_registration_count(), before + (registration ? 1 : 0));
    EXPECT_EQ(asked(wscore::HSE_REQ_ISAPI_REGISTRATION), registration);
    // Even the reconnects answered with 1014 leave the port alone here, as none of the local ones
    // carries Flag=Reselect.
    EXPECT_EQ(f.server()->Port, port_before);
  }
  EXPECT_EQ(run("/Proxy/Registration"), 1u);
  EXPECT_TRUE(asked(wscore::HSE_REQ_ISAPI_REGISTRATION));
  // Runs last because it changes the server: the port keeps its number 2301 and gains the
  // PORT_MOVE bit.
  EXPECT_EQ(run("/Proxy/Reconnect", "Flag=Reselect"), 1014u);
  EXPECT_EQ(f.server()->Port, 2301u | wscore::PORT_MOVE);
}

TEST_F(ProxyDispatch, StatusReportsAreExactWithTheirLength) {
  // An element with size 0 ends the list, and DescriptionCount below includes it, hence 2 for one
  // text. The link in the text is where the report's ROOTUrl comes from.
  WBSOMessage desc[] = {{sizeof(WBSOMessage), const_cast<char *>("ENG"),
                         const_cast<char *>("<A HREF=\"/agent/index.htm\">Agent</A>")},
                        {0, nullptr, nullptr}};
  WBSOIsapiExtension root{};
  root.Size = sizeof root;
  snprintf(root.Name, sizeof root.Name, "/");
  ASSERT_EQ(WBSORegisterIsapiExtension(f.server(), &root), 0);
  WBSOIsapiExtension agent{};
  agent.Size = sizeof agent;
  snprintf(agent.Name, sizeof agent.Name, "/agent");
  agent.Flags = EXTENSION_HIDDEN;
  agent.DescriptionCount = 2;
  agent.Description = desc;
  ASSERT_EQ(WBSORegisterIsapiExtension(f.server(), &agent), 0);

  EXPECT_EQ(run("/Proxy/StatusReport", "Type=summary", "127.0.0.2"), 1u);
  // "/" adds to the count but has no entry, and the hidden flag adds a line of its own. The text
  // has 23 + 12 + 18 = 53 bytes, the length expected in the header.
  const std::string summary = "ISAPIExtension=/agent\r\nHidden=yes\r\nExtensionCount=2\r\n";
  EXPECT_EQ(rec.written, summary);
  EXPECT_EQ(rec.header,
            "Content-type: text/html\r\nContent-length: " + std::to_string(summary.size()) +
                "\r\nSet-Cookie: Veltra-WBSD=C\r\n\r\n");
  // Compared as a whole, so the order of the lines and the space before the last line end are part
  // of what is checked.
  EXPECT_EQ(run("/Proxy/ZQStatusReport"), 1u);
  EXPECT_EQ(
      rec.written,
      "ISAPIExtension=/agent\r\nHidden=yes\r\nProxy=Yes\r\nROOTUrl=/agent/index.htm\r\n"
      "State=Running\r\nWBSOName=north\r\nWBSOType=0\r\nHTTPServer=Veltra HTTP Server 3.7.0 \r\n");
  EXPECT_EQ(run("/Proxy/StatusReport", "Type=detail"), 1u);
  EXPECT_NE(rec.written.find("ROOTUrl=/agent/index.htm\r\n"), std::string::npos);
}

// A query is a name, optionally followed by "=" and a value. The name may not be empty or hold a
// space; the value may hold spaces and further "=" signs, but an angle bracket is refused in both,
// since it could open or close a tag.
TEST_F(ProxyDispatch, RemoteTagQueriesAreNamesNeverTemplates) {
  struct Case {
    const char *query;
    int ok;
  } cases[] = {{"Tag", 1},
               {"Installed.Name=a b", 1},
               {"A_1=x=y", 1},
               {"", 0},
               {"Tag=<!.Debug>", 0},
               {"<!#x>", 0},
               {"Tag>", 0},
               {"Ta g", 0},
               {"=v", 0}};
  for (const Case &c : cases) EXPECT_EQ(IsTagQuery(c.query), c.ok) << c.query;

  WBSOIsapiExtension ext{};
  ext.Size = sizeof ext;
  snprintf(ext.Name, sizeof ext.Name, "/ext");
  ext.HttpExtensionProc = VltWbsoGenericProxyServer;
  ASSERT_EQ(WBSORegisterIsapiExtension(f.server(), &ext), 0);
  // The extension's name and the query are placed inside a tag, and that template is what gets
  // sent. For TranslateTag the closing tag takes the part before the "=", here Title.
  EXPECT_EQ(run("/Proxy/LookupTag/ext", "Installed=1"), 1u);
  EXPECT_EQ(rec.sent, "<!./ext/Installed=1>");
  EXPECT_EQ(run("/Proxy/TranslateTag/ext", "Title=vltpdmsg"), 1u);
  EXPECT_EQ(rec.sent, "<!=/ext/Title=vltpdmsg><!/Title>");
  // Inserted as it stands, this value would put a second tag inside the first, so nothing is sent
  // at all.
  EXPECT_EQ(run("/Proxy/LookupTag/ext", "Tag=<!.DebugMemoryHexDump>"), 1u);
  EXPECT_EQ(rec.sent, "");
  // The 602 characters pass the rules for a name and a value but are too long for the template,
  // which is reported as status 500 and not cut short.
  std::string longer = "T=" + std::string(600, 'x');
  EXPECT_EQ(run("/Proxy/LookupTag/ext", longer.c_str()), 1u);
  EXPECT_EQ(status, 500);
  // From another host nothing is looked up.
  EXPECT_EQ(run("/Proxy/LookupTag/ext", "Installed=1", "127.0.0.2"), 1u);
  // The request still returns 1, so the check is that no tag naming the extension was built.
  EXPECT_EQ(rec.sent.find("<!./ext/"), std::string::npos);
}

TEST(ProxyVersion, VersionBlock) {
  // The block starts zeroed, so the values checked below must have been filled in by the call.
  WBSOExtensionVersion v{};
  EXPECT_EQ(GenericProxyGetExtensionVersion(&v), 1);
  EXPECT_EQ(v.Version, 0x83070000u);
  EXPECT_STREQ(v.Description, "Veltra HTTP Server 3.7.0");
  EXPECT_EQ(GenericProxyTerminateExtension(0), 1);
}

}  // namespace
