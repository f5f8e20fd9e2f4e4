// The page road against a fake server that records the server-support calls: which requests
// are rendered, checked and sent with which code, the error pages, and the bypass mode.
#include "webagent/PageRoad.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/webagent/echo_tag.h"
#include "tests/webagent/fake_server.h"
#include "webagent/DataGroup.h"
#include "webagent/Extension.h"
#include "webagent/SnmpSettings.h"
#include "webagent/TagRegistry.h"

namespace {

using Call = watest::FakeServer::Call;
using wscore::SECURITY_READ;
using wscore::SECURITY_VALID;
using wscore::SECURITY_WRITE;

// Short names for the codes in the recorded calls. Inside this namespace FILE hides the C
// library's stream type.
constexpr uint32_t FILE = wscore::HSE_REQ_SEND_GENERIC_FILE;
constexpr uint32_t FORM = wscore::HSE_REQ_SEND_GENERIC_FORM;
constexpr uint32_t SECURITY = wscore::HSE_REQ_CHECK_SECURITY;

// Builds a small installation under a temporary root: English templates, one image, a page
// directory and an SNMP configuration. The groups, the tag and the two option flags are global, so
// TearDown has to clear them for the next test.
class PageRoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    image_ = root_.suite() + "/opt/veltra/webagent";
    troot_ = image_ + "/webagent";
    html_ = image_ + "/html_data";
    sbxtest::mkdirs(html_);
    put("webagent/eng/index.tpl", "<p><!t></p>");
    put("webagent/eng/menu.tpf", "m<!t.access>");
    put("webagent/eng/snmperr.tpl", "snmp error");
    put("webagent/eng/posterr.tpl", "post error");
    put("images/logo.gif", "GIF89a");
    root_.write("snmp/snmpd.conf", "rocommunity public 127.0.0.1\n");
    // SNMPCONFPATH is where net-snmp looks for its configuration, so the community comes from the
    // file just written and not from the machine's own.
    setenv("SNMPCONFPATH", (root_.root() + "/snmp").c_str(), 1);
    // Nothing answers there, which the road does not need: the test's tag asks no agent.
    setenv("SBX_SNMP_PEER", ("127.0.0.1:" + std::to_string(sbxtest::free_port(true))).c_str(), 1);
    // The order matters: checks() expects Default to be asked about before Host.
    wa::DataGroup::Create("Default", 2, 0);
    wa::DataGroup::Create("Host", 2, 3);
    // The pointer is not kept. The tag is found by its name, and DeleteAllTags in TearDown
    // disposes of it.
    new watest::EchoTag("t");
  }
  void TearDown() override {
    wa::DeleteAllTags();
    wa::DataGroup::DeleteAll();
    wa::inputflag_Bypass = 0;
    wa::DisplayFilename = 0;
    unsetenv("SNMPCONFPATH");
    unsetenv("SBX_SNMP_PEER");
  }
  void put(const std::string &rel, const std::string &text) {
    root_.write("suite/opt/veltra/webagent/" + rel, text);
  }
  // The calls that a full access check makes, one per group. A template request that passes has
  // exactly these before its send.
  std::vector<Call> checks() const { return {{SECURITY, "Default"}, {SECURITY, "Host"}}; }
  // Takes the list by value, so the caller's expectation stays usable while the send is appended
  // to the copy.
  static std::vector<Call> plus(std::vector<Call> calls, const Call &send) {
    calls.push_back(send);
    return calls;
  }

  sbxtest::TempRoot root_;
  std::string image_, troot_, html_;
};

// Path and query are normalized before the kind of file is chosen. "/Index.TPL?x=1" becomes
// index.tpl, is rendered from the eng directory and goes out with FILE. "index.tpl?a?b" loses only
// its last query, and the remaining "index.tpl?a" no longer ends in a template extension, so it
// goes out as a plain file without an access check. A fragment is written to menu.frm but sent
// under the name menu.htm.
TEST_F(PageRoadTest, WhatIsRenderedAndHowItIsSent) {
  struct {
    std::string path;
    std::vector<Call> calls;
    std::string page, content;  // a page file written, and its content
  } cases[] = {
      {troot_ + "/Index.TPL?x=1", plus(checks(), {FILE, html_ + "/index.htm"}), "index.htm",
       "<p>[t:0]</p>"},
      {troot_ + "/menu.tpf", plus(checks(), {FORM, html_ + "/menu.htm"}), "menu.frm", "m[t:2]"},
      {troot_ + "/old.frm", {{FORM, troot_ + "/old.htm"}}, "", ""},
      {image_ + "/Images/LOGO.gif", {{FILE, image_ + "/images/logo.gif"}}, "", ""},
      {troot_ + "/index.tpl?a?b", {{FILE, troot_ + "/index.tpl?a"}}, "", ""},
  };
  for (const auto &c : cases) {
    // Emptied for each row, so a page left by an earlier row cannot satisfy the content check.
    std::filesystem::remove_all(html_);
    sbxtest::mkdirs(html_);
    watest::FakeServer server(c.path);
    EXPECT_EQ(wa::HttpExtensionProc(server.ecb()), 1u) << c.path;
    EXPECT_EQ(server.calls, c.calls) << c.path;
    if (!c.page.empty()) {
      EXPECT_EQ(sbxtest::read_file(html_ + "/" + c.page), c.content) << c.path;
    }
  }
}

// A granted request sets Host's levels to 1 or 0 for each right, and writing also needs a
// read-write community. A request is refused with 1015 when the valid flag is missing, when
// neither right is given or when the call itself fails.
TEST_F(PageRoadTest, RightsPerDataGroup) {
  std::string community;
  bool read_write = false;
  // The expected write level depends on this result, so the test cannot go on without it.
  ASSERT_TRUE(wa::GetCommunityString(community, read_write));
  struct {
    const char *name;
    uint32_t host_flags;
    int32_t call_result;
    uint32_t result;
    int read_level, write_level;  // of Host afterwards
  } cases[] = {
      {"read and write", SECURITY_VALID | SECURITY_READ | SECURITY_WRITE, 1, 1, 1,
       read_write ? 1 : 0},
      {"write only", SECURITY_VALID | SECURITY_WRITE, 1, 1, 0, read_write ? 1 : 0},
      {"no rights", SECURITY_VALID, 1, 1015, 2, 3},
      {"not valid", SECURITY_READ | SECURITY_WRITE, 1, 1015, 2, 3},
      {"failed call", SECURITY_VALID | SECURITY_READ, 0, 1015, 2, 3},  // at the first group
  };
  for (const auto &c : cases) {
    // The starting levels 2 and 3 are values that no granted row produces, so finding them
    // afterwards proves that a refusal changed nothing.
    wa::DataGroup::Find("Host")->SetReadLevel(2);
    wa::DataGroup::Find("Host")->SetWriteLevel(3);
    // Removed first, so that a page found after a refused request could only have been rendered by
    // that request.
    std::filesystem::remove(html_ + "/index.htm");
    watest::FakeServer server(troot_ + "/index.tpl");
    server.rights["Host"] = c.host_flags;
    server.security_result = c.call_result;
    EXPECT_EQ(wa::ProcessFile(server.ecb()), c.result) << c.name;
    EXPECT_EQ(wa::DataGroup::Find("Host")->GetReadLevel(), c.read_level) << c.name;
    EXPECT_EQ(wa::DataGroup::Find("Host")->GetWriteLevel(), c.write_level) << c.name;
    if (c.result == 1015) {
      // Nothing sent; a failed call ends the check at the first group.
      std::vector<Call> expected = checks();
      if (c.call_result == 0) expected.pop_back();
      EXPECT_EQ(server.calls, expected) << c.name;
      EXPECT_FALSE(sbxtest::file_exists(html_ + "/index.htm")) << c.name;
    }
  }
}

// The request still returns 1 because a file was sent. It is sent straight from the eng directory,
// so no page file appears.
TEST_F(PageRoadTest, AFailedPostSendsThePostErrorTemplateUnrendered) {
  watest::FakeServer server(troot_ + "/index.tpl", "post");
  server.set_body("NOSUCHACTION=1");
  EXPECT_EQ(wa::ProcessFile(server.ecb()), 1u);
  EXPECT_EQ(server.calls, plus(checks(), {FILE, troot_ + "/eng/posterr.tpl"}));
  EXPECT_FALSE(sbxtest::file_exists(html_ + "/index.htm"));
}

TEST_F(PageRoadTest, WithoutASessionTheSnmpErrorTemplateIsSent) {
  // The shared session lives for the process: a fresh child starts without one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Expectations that fail in the child would not reach the parent, so each check becomes an exit
  // code: 2 for the result, 3 for the calls, 4 for a page that should not exist.
  EXPECT_EXIT(
      {
        setenv("SBX_SNMP_PEER", "tcp:127.0.0.1:1", 1);  // refused: the session cannot open
        watest::FakeServer server(troot_ + "/index.tpl");
        server.all_http = "HTTP_ACCEPT_LANGUAGE: ja\n";  // not installed: English
        int code = 0;
        if (wa::ProcessFile(server.ecb()) != 1) code = 2;
        if (server.calls != plus(checks(), {FILE, troot_ + "/eng/snmperr.tpl"})) code = 3;
        if (sbxtest::file_exists(html_ + "/index.htm")) code = 4;
        TearDown();  // the child ends here
        std::exit(code);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(PageRoadTest, ErrorsEndTheRequestWithoutASend) {
  // The missing template is noticed only after the access check, so the check's calls are
  // recorded. The null path below fails before the check, and nothing is recorded.
  watest::FakeServer missing(troot_ + "/none.tpl");
  EXPECT_EQ(wa::ProcessFile(missing.ecb()), 4u);
  EXPECT_EQ(missing.calls, checks());

  watest::FakeServer no_path(troot_ + "/index.tpl");
  no_path.ecb()->lpszPathTranslated = nullptr;
  EXPECT_EQ(wa::HttpExtensionProc(no_path.ecb()), 4u);
  EXPECT_TRUE(no_path.calls.empty());
}

TEST_F(PageRoadTest, BypassSendsAnEarlierPageAfterTheAccessCheck) {
  wa::inputflag_Bypass = 888;
  // Miss: the line, then the normal road renders the page.
  watest::FakeServer first(troot_ + "/index.tpl");
  testing::internal::CaptureStdout();
  EXPECT_EQ(wa::ProcessFile(first.ecb()), 1u);
  std::string out = testing::internal::GetCapturedStdout();
  // This is the path of the page, so the length in the expected output is that of the path string
  // and not of the page's content.
  const std::string page = html_ + "/index.htm";
  EXPECT_EQ(out, "sActualFilename = " + page + "\ndwLength_Bypass = " +
                     std::to_string(page.size()) + "\ndwRequestType_Bypass = 2000\nFile: " + page +
                     "not found, proceed with normal processing...\n");
  EXPECT_EQ(first.calls, plus(checks(), {FILE, page}));

  // Hit: the page is sent as it is, after the check.
  put("webagent/eng/index.tpl", "changed");
  watest::FakeServer again(troot_ + "/index.tpl");
  testing::internal::CaptureStdout();
  EXPECT_EQ(wa::ProcessFile(again.ecb()), 1u);
  out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("not found"), std::string::npos) << out;
  EXPECT_EQ(again.calls, plus(checks(), {FILE, page}));
  EXPECT_EQ(sbxtest::read_file(page), "<p>[t:0]</p>");

  // A caller without rights gets no earlier page.
  watest::FakeServer refused(troot_ + "/index.tpl");
  // The page file exists at this point, so the refusal shows that the access check comes before
  // the bypass.
  refused.rights["Host"] = SECURITY_VALID;
  testing::internal::CaptureStdout();
  EXPECT_EQ(wa::ProcessFile(refused.ecb()), 1015u);
  // The text is not needed, but the capture has to end: googletest allows one stdout capture at a
  // time, and the next block starts another.
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(refused.calls, checks());

  // A fragment's earlier form file goes out with code 2001; other files need no check.
  root_.write("suite/opt/veltra/webagent/html_data/menu.frm", "m");
  // On this road the fragment goes out under its real name, menu.frm, while the normal road sends
  // menu.htm.
  watest::FakeServer form(troot_ + "/menu.tpf");
  watest::FakeServer image(image_ + "/images/logo.gif");
  testing::internal::CaptureStdout();
  EXPECT_EQ(wa::ProcessFile(form.ecb()), 1u);
  EXPECT_EQ(wa::ProcessFile(image.ecb()), 1u);
  out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("dwRequestType_Bypass = 2001\n"), std::string::npos) << out;
  EXPECT_EQ(form.calls, plus(checks(), {FORM, html_ + "/menu.frm"}));
  EXPECT_EQ(image.calls, (std::vector<Call>{{FILE, image_ + "/images/logo.gif"}}));
}

// The trace shows the file name at each step, from the raw request to the name that is sent, so
// the expected text also fixes the order of the steps.
TEST_F(PageRoadTest, TraceLines) {
  wa::DisplayFilename = 888;
  watest::FakeServer server(troot_ + "/Menu.TPF");
  testing::internal::CaptureStdout();
  EXPECT_EQ(wa::ProcessFile(server.ecb()), 1u);
  std::string out = testing::internal::GetCapturedStdout();
  const std::string sent = html_ + "/menu.htm";
  // Labels are right-aligned in 52 columns: "dwLength = " has 11 characters and gets 41 spaces in
  // front. The connection pointer differs from run to run, so the text has to be built here.
  char padded[256];
  snprintf(padded, sizeof padded, "%52s%zu\n%52s%u\n%52s%p\n", "dwLength = ", sent.size(),
           "dwRequestType = ", 2001u, "pECB->ConnID = ", static_cast<void *>(server.ecb()->ConnID));
  EXPECT_EQ(out, "ProcessFile, before mutex_lock: input filename = " + troot_ + "/Menu.TPF\n" +
                     "ProcessFile, normalized and trimmed filename = " + troot_ + "/menu.tpf\n" +
                     "ProcessFile, language-path-added filename = " + troot_ + "/eng/menu.tpf\n" +
                     "ProcessFile, HTML-extension filename = " + sent + "\n" +
                     "ProcessFile, ServerSupportFoundtion call filename = " + sent + "\n" + padded);
}

TEST(Extension, Version) {
  // Zeroed first, so the values checked below can only come from the call.
  wssvc::WBSOExtensionVersion version{};
  EXPECT_EQ(wa::GetExtensionVersion(&version), 1);
  EXPECT_EQ(version.Version, 0x00020000u);
  EXPECT_STREQ(version.Description, "Orvanta Web Agent");
  EXPECT_EQ(wa::TerminateExtension(0), 1);
}

}  // namespace
