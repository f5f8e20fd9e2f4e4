// The system tags' exact output: each row's value, its describe text and its result, the
// JavaScript object and list forms, escaping, and the rights the debug tags need.
#include "webserver/services/system_tags.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <ctime>
#include <map>
#include <string>

#include "tests/webserver/services/form_fixture.h"
#include "webserver/core/isapi.h"
#include "webserver/core/isapi_server.h"
#include "webserver/core/pool_string.h"
#include "webserver/core/sections.h"
#include "webserver/core/user_options.h"
#include "webserver/services/exported_tags.h"
#include "webserver/services/jsescape.h"
#include "webserver/services/registry.h"
#include "webserver/services/usertoken.h"
#include "webserver/services/working_set.h"

namespace {

using namespace wssvc;
using wssvctest::FormFixture;

using wssvctest::capture;
using wssvctest::captured;

// The rights server-support request 2005 answers, by property key.
std::map<std::string, uint32_t> rights;
// Takes the place of the server's support function in the ECB, so a test can set rights through
// the map. Codes other than the security check go on to the real function, which keeps the rest of
// the tag behaviour genuine.
int32_t fake_support(wscore::WBSORequest *r, uint32_t code, void *buffer, uint32_t *size,
                     void *data) {
  if (code == wscore::HSE_REQ_CHECK_SECURITY) {
    // An unknown key still succeeds but yields the word 0, which the tags show as NoPropertyFound.
    auto it = rights.find(static_cast<const char *>(buffer));
    *static_cast<uint32_t *>(data) = it == rights.end() ? 0 : it->second;
    return 1;
  }
  return wscore::IsapiServerSupportFunction(r, code, buffer, size, data);
}

class SystemTags : public ::testing::Test {
 protected:
  void SetUp() override {
    // The map is global and outlives a test, so rights granted by an earlier one must be dropped
    // first.
    rights.clear();
    wscore::WBSOServer *s = f.server();
    snprintf(s->Name, sizeof s->Name, "north");
    snprintf(s->SystemName, sizeof s->SystemName, "NORTH-1");
    snprintf(s->DeviceId, sizeof s->DeviceId, "NORTH-1");
    // Major and minor show up as 3.7.0. A nonzero VersionFinal keeps the pre-release suffix away
    // and does not supply the third number.
    s->VersionMajor = 3;
    s->VersionMinor = 7;
    s->VersionFinal = 1;
    s->WBEMPort = 2301;
    s->HostNetIp = htonl(0x0A000005);
    wscore::WBSORequest *r = f.request();
    r->Url = const_cast<char *>("/ext/page.htm");
    r->ClientIp = htonl(INADDR_LOOPBACK);
    r->Http.ExtensionName = "/ext";
    r->Http.SessionUser = "anna";
    r->Http.SessionGroup = "operator";
    r->Http.Status = 200;
    // The received cookie and the one being set differ on purpose: StringUserCookie must show the
    // first, and StringSessionKey the second, cut off before its attributes.
    r->Http.Cookie = const_cast<char *>(
        "Veltra-WBSD=0000000100020000000A0001"
        "0123456789ABCDEF0123456789ABCDEF");
    r->Http.SetCookie = const_cast<char *>(
        "Veltra-WBSD=00000001000200000011000189ABCDEF0123456789ABCDEF01234567; expires=x; path=/");
    f.setup(&form, "a=1&b=<x>");
    ecb = wscore::BuildIsapiECB(r);
    // Put in after the ECB is built, so that the rights questions of the tags reach the map above.
    ecb->ServerSupportFunction = fake_support;
    ecb->lpszQueryString = "a=1&b=<x>";
  }
  // The handler of the row named name called with argument and parameter (null: none).
  uint32_t call(const char *name, time_t argument = 0, const char *parameter = nullptr) {
    // An argument of -1 asks a row for its description. Other values are a time, which some rows
    // compare with the server's time slots to tell whether something has changed since. The buffer
    // is shared, so it is emptied before each call.
    captured().clear();
    // The flag tells a missing parameter from an empty one; without it both would look like an
    // empty string.
    form.HasTagArgument = parameter != nullptr;
    form.TagArgument = parameter ? parameter : "";
    for (const WBSOHtmlTag *row = VltWbsoSystemTags(); row->Name; row++)
      if (strcmp(row->Name, name) == 0) return row->Handler(&form, capture, argument);
    ADD_FAILURE() << "no row " << name;
    return 0;
  }
  // Registers /ext with descriptions, one property and one status item. The arrays are locals that
  // are gone on return, so the tags can show these values later only because registration copies
  // them.
  void register_ext() {
    static char eng[] = "ENG", ger[] = "GER";
    static char d1[] = "Erste", d2[] = "The \"first\" one";
    static char prop[] = "Status", pdesc[] = "Status rights";
    static char sname[] = "Disk";
    // German comes first so that picking the first text would be noticed: the tags are expected to
    // choose the English one.
    WBSOMessage desc[] = {
        {sizeof(WBSOMessage), ger, d1}, {sizeof(WBSOMessage), eng, d2}, {0, nullptr, nullptr}};
    WBSOMessage pd[] = {{sizeof(WBSOMessage), eng, pdesc}, {0, nullptr, nullptr}};
    WBSOProperty props[] = {{sizeof(WBSOProperty), prop, 2, pd, 2, 4}, {}};
    // This item has a German text only, and the status list is expected to show an empty
    // description for it.
    WBSOMessage sd[] = {{sizeof(WBSOMessage), ger, d1}, {0, nullptr, nullptr}};
    WBSOStatus status[] = {{sizeof(WBSOStatus), sname, 2, sd, 3, 5}, {}};
    WBSOIsapiExtension e{};
    e.Size = sizeof e;
    snprintf(e.Name, sizeof e.Name, "/ext");
    snprintf(e.UrlBase, sizeof e.UrlBase, "C:\\ext");
    // The counts include the empty closing element, here two texts and the end.
    e.DescriptionCount = 3;
    e.Description = desc;
    e.PropertiesCount = 2;
    e.Properties = props;
    e.StatusCount = 2;
    e.Status = status;
    ASSERT_EQ(WBSORegisterIsapiExtension(f.server(), &e), 0);
  }

  FormFixture f;
  FormRequest form;
  wscore::IsapiECB *ecb = nullptr;
};

TEST_F(SystemTags, StringTagsWriteTheirValueEscapedAndDescribeThemselves) {
  // The rows cover names in other letter case, a name that merely begins like a known one
  // (WBEMPortX gives nothing), and escaping. In the redirect query string the equals sign is
  // percent-encoded twice, from = to %3D to %253D, while the angle brackets get the JavaScript
  // escape.
  struct Case {
    const char *name, *parameter, *value;
  } cases[] = {
      {"StringSystemName", nullptr, "NORTH-1"},
      {"StringIsapiAlias", nullptr, "/ext"},
      {"StringQueryString", nullptr, "a=1\\x26b=\\x3Cx\\x3E"},
      {"StringUserAccountName", nullptr, "anna"},
      {"StringUserAccountGroup", nullptr, "operator"},
      {"StringUserCookie", nullptr,
       "Veltra-WBSD=0000000100020000000A00010123456789ABCDEF0123456789ABCDEF"},
      {"StringSessionKey", nullptr,
       "Veltra-WBSD=00000001000200000011000189ABCDEF0123456789ABCDEF01234567"},
      {"StringRedirectUrl", nullptr, "ext/page.htm"},
      {"StringRedirectQueryString", nullptr, "a%253D1%2526b%253D\\x3Cx\\x3E"},
      {"StringChecked", "AnonymousAccess", "checked"},
      {"StringChecked", "IpSecurity", "checked"},
      {"StringChecked", "RequestLogging", ""},
      {"StringChecked", "ClientProxySet", ""},
      {"StringChecked", "NoSuchOption", ""},
      {"StringUserExpirationDays", nullptr, "30"},
      {"StringReleaseFreeMemoryMinutes", nullptr, "30"},
      {"StringDiscoveryInterval", nullptr, ""},
      {"StringWorkingSet", "HTTPServerVersion", "3.7.0"},
      {"StringWorkingSet", "httpserverversion", "3.7.0"},
      {"StringWorkingSet", "WBEMPort", "2301"},
      {"StringWorkingSet", "WBEMPortX", ""},
      {"StringIsapiECB", "lpszQueryString", "a=1\\x26b=\\x3Cx\\x3E"},
      {"StringIsapiECB", "cbTotalBytes", "0"},
      {"StringHttpRequest", "UserId", "0000"},
      {"StringHttpRequest", "Url", "/ext/page.htm"},
      {"StringHttpRequest", "StatusCode", "200"},
      {"StringHttpRequest", "StatusPhrase", "Ok"},
      {"StringLocalAccess", nullptr, "false"},
      {"StringCheckSecurity", "Debug", "NoPropertyFound"},
      {"VariablesProxyConfiguration", nullptr, "var ProxyConfigurationLoginRequired = \"no\";\r\n"},
  };
  for (const Case &c : cases) {
    // The String rows here answer 1. The Variables row compares its argument with a time slot
    // instead, and answers 0 because nothing is newer than the argument 0.
    EXPECT_EQ(call(c.name, 0, c.parameter), c.name[0] == 'V' ? 0u : 1u) << c.name;
    EXPECT_EQ(captured(), c.value) << c.name << "=" << (c.parameter ? c.parameter : "");
  }
  // A description answers 0. Its text closes and reopens a pre element because the tag table
  // places it inside one.
  EXPECT_EQ(call("StringSystemName", -1), 0u);
  EXPECT_EQ(captured(), "</pre> Returns the system name.<pre>");
  call("StringChecked", -1);
  EXPECT_EQ(captured(),
            "</pre>&lt;!.StringChecked=[flag]&gt;<br>Returns whether the internal flag "
            "specified is 'checked' or not.<pre>");
  call("StringChecked");  // without a parameter: the description
  // A reverse search limited to position 0 is a test for how the text begins.
  EXPECT_EQ(captured().rfind("</pre>&lt;!.StringChecked", 0), 0u);
  call("StringCheckSecurity");  // without a parameter: nothing
  EXPECT_EQ(captured(), "");
  call("VariablesProxyConfiguration", -1);
  EXPECT_EQ(captured(),
            "</pre> Creates a JavaScript variable called <b>ProxyConfigurationLoginRequired</b>, "
            "with a value of; 'yes' or 'no'\r\n<pre>");
  // The flag means that anonymous access is off, so setting it turns the login variable from no to
  // yes.
  f.server()->Flags |= wscore::OPT_ANONYMOUS_ACCESS_OFF;
  call("VariablesProxyConfiguration");
  EXPECT_EQ(captured(), "var ProxyConfigurationLoginRequired = \"yes\";\r\n");
  // Without the final mark the same version gets the pre-release suffix.
  f.server()->VersionFinal = 0;
  call("StringWorkingSet", 0, "HTTPServerVersion");
  EXPECT_EQ(captured(), "3.7.0 (Pre-Release)");
}

TEST_F(SystemTags, StatusAndRightsAnswersAreNamed) {
  // The top bit says that the property exists, bit 0 allows reading and bit 1 writing: 0x80000003
  // is found plus both. 0 means not found, and a nonzero word without the top bit, such as 7,
  // gives an empty text.
  struct Case {
    uint32_t word;
    const char *text;
  } cases[] = {{0x80000003, "ReadWrite"}, {0x80000001, "ReadOnly"}, {0x80000002, "WriteOnly"},
               {0x80000000, "NoAccess"},  {0, "NoPropertyFound"},   {0x7, ""}};
  for (const Case &c : cases) {
    rights["Debug"] = c.word;
    call("StringCheckSecurity", 0, "Debug");
    EXPECT_EQ(captured(), c.text) << std::hex << c.word;
  }
}

TEST_F(SystemTags, ObjectsAndListsInTheirJavaScriptForms) {
  // Must come before the calls below, whose lists are made from the registered extension.
  register_ext();
  call("ObjectIsapiStatus");
  // The exact text fixes the layout: the constructor, the empty array with a count of 0, one line
  // per item and the final count.
  EXPECT_EQ(
      captured(),
      "function ObjectIsapiStatus(\r\nName,\r\nDescription,\r\nCondition,\r\nStatus)\r\n{\r\n"
      "this.Name = Name;\r\nthis.Description = Description;\r\nthis.Condition = Condition;\r\n"
      "this.Status = Status;\r\n}\r\nIsapiStatus = new Array();\r\nvar IsapiStatusCount = 0;\r\n"
      "IsapiStatus[0] = new ObjectIsapiStatus(\"Disk\",\r\n\"\",\r\n3,\r\n5);\r\n"
      "IsapiStatusCount = 1;\r\n");
  // The key is a colon, the port, the extension's name and the property's name. The word allows
  // reading only, so the 2 in the row is followed by yes and the 4 by no.
  rights[":2301/ext/Status"] = 0x80000001;
  call("ObjectIsapiProperties");
  EXPECT_NE(
      captured().find("IsapiProperties[0] = new ObjectIsapiProperties(\"/ext\",\r\n\"2301\",\r\n"
                      "\"Status\",\r\n\"Status rights\",\r\n2,\r\n\"yes\",\r\n4,\r\n\"no\");\r\n"
                      "IsapiPropertiesCount = 1;\r\n"),
      std::string::npos)
      << captured();
  call("ObjectIsapiExtension");
  // The English description, quotes escaped; the UrlBase with '/' for '\'.
  EXPECT_NE(captured().find("\"/ext\",\r\n\"\",\r\n\"\",\r\n\"C:/ext\",\r\n0,\r\n"),
            std::string::npos)
      << captured();
  EXPECT_NE(
      captured().find("\"The \\x22first\\x22 one\",\r\n\"\");\r\nIsapiExtensionCount = 1;\r\n"),
      std::string::npos);
  call("ObjectIsapiExtension", -1);
  // With -1 this tag writes the constructor without creating the array.
  EXPECT_EQ(captured().find("IsapiExtension = new Array"), std::string::npos);
  EXPECT_EQ(captured().rfind("function ObjectIsapiExtension(\r\nSize,\r\n", 0), 0u);

  // Without addresses only the constructor lines and the empty array; no count line.
  call("ObjectIpAddresses");
  EXPECT_EQ(captured(),
            "function ObjectNetworkIpAddress(\r\nAddress)\r\n{\r\nthis.Address = Address;\r\n}\r\n"
            "NetworkIpAddresses = new Array();\r\nvar NetworkIpAddressCount = 0;\r\n");

  call("ObjectIsapiECB");
  // The size is computed rather than written out, because the structure holds pointers and its
  // size depends on the platform.
  EXPECT_EQ(captured().rfind("function ObjectIsapiECB()\r\n{\r\nthis.cbSize = " +
                                 std::to_string(sizeof(wscore::IsapiECB)) +
                                 ";\r\nthis.dwVersion = 65536;\r\n",
                             0),
            0u);
  EXPECT_NE(captured().find("this.lpszQueryString = \"a=1\\x26b=\\x3Cx\\x3E\";\r\n"),
            std::string::npos);
  EXPECT_NE(captured().find("}\r\nIsapiECB = new ObjectIsapiECB();\r\n"), std::string::npos);
  call("ObjectHTTPRequest", -1);
  EXPECT_EQ(
      captured().rfind("</pre> Creates a JavaScript object called <b>IsapiExtension</b>, with the "
                       "following parameters;<ul><li>Size</li>",
                       0),
      0u);
  call("ObjectHTTPRequest");
  EXPECT_NE(captured().find(
                "this.Credentials = \"\";\r\n}\r\nHTTPRequest = new ObjectHTTPRequest();\r\n"),
            std::string::npos);
  call("ObjectWorkingSet");
  EXPECT_NE(captured().find(
                "this.Name = \"north\";\r\nthis.MajorVersion = 3;\r\nthis.MinorVersion = 7;\r\n"),
            std::string::npos)
      << captured();
  EXPECT_NE(captured().find("this.HostName = \"localhost\";\r\nthis.HostNetIp = \"10.0.0.5\";\r\n"),
            std::string::npos);
}

TEST_F(SystemTags, ChangeResultsFollowTheServersTimeSlots) {
  wscore::WBSOServer *s = f.server();
  // The result is 1 only when the slot is later than the argument: against 1000, the argument 999
  // gives 1 and 1000 itself gives 0. The extension list and the proxy variable both follow slot 1.
  s->TimeSlots[1] = 1000;
  EXPECT_EQ(call("ObjectIsapiExtension", 999), 1u);
  EXPECT_EQ(call("ObjectIsapiExtension", 1000), 0u);
  EXPECT_EQ(call("VariablesProxyConfiguration", 999), 1u);
  // Slot 0 is set far below slot 1, so the 0 for the argument 50 also shows that the working set
  // does not look at slot 1.
  s->TimeSlots[0] = 50;
  EXPECT_EQ(call("ObjectWorkingSet", 49), 1u);
  EXPECT_EQ(call("ObjectWorkingSet", 50), 0u);
  // Both slots are later than the default argument 0, yet the answer is 0, so this row does not
  // follow them.
  EXPECT_EQ(call("ObjectNavigationTag"), 0u);
}

TEST_F(SystemTags, DebugTagsNeedDebugFormsAndFullRights) {
  // No debug form exists under the default base: reserved text, and nothing written.
  const char reserved[] =
      "<!=ReservedTag>This is a reserved tag for internal use only.<!/ReservedTag>\r\n";
  for (const char *name : {"DebugPoolInformation", "DebugMemoryHexDump", "DebugCategoriesForm",
                           "DebugFileInformation", "DebugSearchPaths", "DebugHoldRequests"}) {
    // Full rights are granted, so the refusal below comes from the absent debug form and not from
    // missing rights.
    rights["Debug"] = 0x80000003;
    EXPECT_EQ(call(name, -1), 0u);
    EXPECT_EQ(captured(), reserved) << name;
    call(name);
    EXPECT_EQ(captured(), "") << name;
  }
  call("DebugActiveRequests");
  // This row differs from those in the loop: it still writes its constructor, but creates no
  // array.
  EXPECT_EQ(captured().rfind("function ObjectActiveHTTPRequest(\r\nSocket,", 0), 0u);
  EXPECT_EQ(captured().find("ActiveHTTPRequest = new Array"), std::string::npos);
}

TEST_F(SystemTags, TableListsEveryRowWithItsDescription) {
  // A one-row table in the exported form, closed by a null name as the system table is. The lambda
  // captures nothing, so it converts to the plain handler pointer.
  const WBSOHtmlTag exported[] = {
      {"Installed", [](void *, wscore::WBSOPrintFn, time_t) -> uint32_t { return 0; }},
      {nullptr, nullptr}};
  ASSERT_EQ(WBSOExportHtmlTags(f.server(), "/webagent", exported), 0);
  call("TableDisplayTags");
  EXPECT_NE(captured().find("<!=SystemTags>System Tags<!/SystemTags>"), std::string::npos);
  // The description's own closing and opening pre tags fit into the cell's pair, so its text
  // stands outside preformatted mode.
  EXPECT_NE(
      captured().find("<tr><td valign=top>StringSystemName</td><td><pre></pre> Returns the system "
                      "name.<pre></pre></td></tr>"),
      std::string::npos);
  EXPECT_NE(captured().find("<tr><td valign=top>DebugPoolInformation</td><td><pre><!=ReservedTag>"),
            std::string::npos);
  // An exported tag is listed under the name it was exported with, followed by its own.
  EXPECT_NE(captured().find("&lt;!./webagent/Installed&gt;"), std::string::npos);
  size_t rows = 0;
  for (const WBSOHtmlTag *row = VltWbsoSystemTags(); row->Name; row++) {
    rows++;
    EXPECT_NE(captured().find(std::string("<tr><td valign=top>") + row->Name + "</td>"),
              std::string::npos)
        << row->Name;
  }
  // Without a lower bound the loop above would also pass on an empty table.
  EXPECT_GT(rows, 40u);
}

TEST(JsEscape, ValuesCannotLeaveTheirStringOrScript) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain 1.2", "plain 1.2"},
      {"a\"b'c\\d", "a\\x22b\\x27c\\x5Cd"},
      {"</script><!.Tag>&", "\\x3C/script\\x3E\\x3C!.Tag\\x3E\\x26"},
      {"line\r\nend\t", "line\\x0D\\x0Aend\\x09"},
      {"\xE2\x80\xA8x\xE2\x80\xA9", "\\u2028x\\u2029"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
  };
  for (const Case &c : cases) EXPECT_EQ(js_escape(c.in), c.out) << c.in;
}

}  // namespace

namespace {

TEST_F(SystemTags, ResponseTagsAndTheBodyDump) {
  // The services act only for an open HTTP/1.x connection.
  int pair[2];
  // A socket pair gives the request a real open descriptor without any network.
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  f.request()->Socket = pair[0];
  f.request()->Http.MajorVersion = 1;
  call("FunctionContentType", 0, "text/plain");
  // Asserted before the comparison because a null pointer must not reach STREQ's text comparison
  // as a value to read from in the lines that follow.
  ASSERT_NE(f.request()->Http.ResponseType, nullptr);
  EXPECT_STREQ(f.request()->Http.ResponseType, "text/plain");
  call("FunctionAddHeader", 0, "X-Page: one");
  ASSERT_NE(f.request()->Http.ResponseHeaders, nullptr);
  EXPECT_STREQ(f.request()->Http.ResponseHeaders->Name, "X-Page");
  call("FunctionAddHeader", 0, "no colon");  // not a header line: nothing added
  EXPECT_EQ(f.request()->Http.ResponseHeaders->next, nullptr);

  // The space after \x02 also ends the escape; a letter such as a directly behind it would be read
  // as another hex digit.
  static const char body[] = "name=<b>&x=\x01\x02 and more text";
  ecb->lpbData = reinterpret_cast<const uint8_t *>(body);
  // The closing null is not part of the body, which leaves 27 bytes.
  ecb->cbAvailable = sizeof body - 1;
  call("StringIsapiECB", 0, "lpbData");
  // Sixteen bytes go on a line, so 27 make one full line and one of 11, padded to keep the columns
  // aligned. Bytes that cannot be printed appear as dots, and the text column uses HTML entities
  // instead of JavaScript escapes.
  EXPECT_EQ(
      captured(),
      "lpbData (27 cbAvailable bytes)\r\n"
      "00000000: 6E 61 6D 65 3D 3C 62 3E 26 78 3D 01 02 20 61 6E - name=&lt;b&gt;&amp;x=.. an\r\n"
      "00000010: 64 20 6D 6F 72 65 20 74 65 78 74                - d more text     \r\n");

  call("ObjectConnectionData");
  // This list writes its count line even with nothing to list, unlike ObjectIpAddresses.
  EXPECT_EQ(captured().substr(captured().find("ConnectionData = new Array();")),
            "ConnectionData = new Array();\r\nvar ConnectionDataCount = 0;\r\nConnectionDataCount "
            "= 0;\r\n");
  // The request must stop naming the descriptor before it is closed, or later cleanup could touch
  // a closed or reused one.
  f.request()->Socket = -1;
  close(pair[0]);
  close(pair[1]);
}

TEST_F(SystemTags, RedirectsStayOnThisServer) {
  // Just the first target, a plain path on this server, is taken over. Two leading slashes or a
  // scheme name another host, browsers may read a backslash as a slash, and the encoded line break
  // could start a header of its own. Those cases fall back to the request's own URL, shown without
  // its leading slash.
  struct Case {
    const char *query, *shown;
  } cases[] = {
      {"RedirectUrl=/webagent/index.htm", "webagent/index.htm"},
      {"RedirectUrl=//evil.example/x", "ext/page.htm"},
      {"RedirectUrl=http://evil.example/", "ext/page.htm"},
      {"RedirectUrl=/a\\b", "ext/page.htm"},
      {"RedirectUrl=/a%0D%0ALocation:x", "ext/page.htm"},
  };
  for (const Case &c : cases) {
    // Cleared for each case, so that a target accepted earlier cannot pass for the result of a
    // later one.
    f.request()->Http.RedirectUrl = nullptr;
    FormData data = parse_form_data(c.query, strlen(c.query));
    // The result is 1 for refused targets too, so only the shown URL tells them apart.
    EXPECT_EQ(SetObjectWorkingSet(f.request(), data, nullptr), 1);
    call("StringRedirectUrl");
    EXPECT_EQ(captured(), c.shown) << c.query;
  }
  // Anyone may ask for a login; only an administrator changes the setting.
  FormData login = parse_form_data("LoginRequired=yes", 17);
  std::string page;
  // The session's group is operator, so the request is answered with 1015 and the login page
  // instead of a change.
  EXPECT_EQ(SetObjectWorkingSet(f.request(), login, &page), 1015);
  // A login requirement of yes would have set this flag, so its absence shows that the setting was
  // left alone.
  EXPECT_EQ(f.server()->Flags & wscore::OPT_ANONYMOUS_ACCESS_OFF, 0u);
  EXPECT_EQ(page, "/vltlogin.htm");
}

}  // namespace
