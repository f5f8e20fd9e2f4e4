// Ini text: lines, sections and records; the section readers and the agent configuration.
#include "webserver/services/ini.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/webserver/services/support.h"
#include "webserver/core/sections.h"
#include "webserver/core/server.h"
#include "webserver/services/agentconfig.h"
#include "webserver/services/extension.h"
#include "webserver/services/ini_files.h"
#include "webserver/services/registry.h"

namespace {

// Gathers a section's records as "key=value" texts. The null cursor starts the search, and each
// call moves it on. The end is told by a zero length, not by an empty key, because a line without
// an equals sign is a record with an empty key.
std::vector<std::string> records(const char *text, const char *section) {
  std::vector<std::string> out;
  const char *cursor = nullptr;
  size_t length = 0;
  char key[wssvc::INI_KEY_SIZE], value[wssvc::INI_VALUE_SIZE];
  for (;;) {
    wssvc::VltWbsoGetSectionRecord(text, section, &cursor, &length, key, sizeof key, value,
                                   sizeof value);
    if (length == 0) break;
    out.push_back(std::string(key) + "=" + value);
  }
  return out;
}

TEST(IniText, SectionRecordsAreTrimmedAndEndAtTheNextHeader) {
  // The comment and the blank line inside [One] give no record, and "top=outside" stands before
  // the first header, so it belongs to no section. A line without an equals sign becomes a value
  // with an empty key.
  const char *text =
      "top=outside\r\n[One]\r\n  ; comment\r\n a = 1 \r\n\r\nno equals sign\n[Two]\nb=2\n";
  EXPECT_EQ(records(text, "One"), (std::vector<std::string>{"a=1", "=no equals sign"}));
  // Section names are compared without regard to case: "two" finds [Two].
  EXPECT_EQ(records(text, "two"), (std::vector<std::string>{"b=2"}));
  EXPECT_TRUE(records(text, "Three").empty());
  EXPECT_TRUE(records(nullptr, "One").empty());
  // A value too long for the buffer comes back empty instead of cut, and its record still has a
  // length, so the loop in records() goes on to k2.
  std::string long_value = "[S]\nk=" + std::string(400, 'v') + "\nk2=short\n";
  EXPECT_EQ(records(long_value.c_str(), "S"), (std::vector<std::string>{"k=", "k2=short"}));
}

// A key in the file matches when it is a case-insensitive prefix of the full name. "Acc" is enough
// for "Account" but "Accounts" is too long, and the empty key, a prefix of everything, matches
// too. Readers that must not take lines without an equals sign therefore have to rule them out
// themselves.
TEST(IniText, KeyRule) {
  EXPECT_TRUE(wssvc::ini_key_matches("Acc", "Account"));
  EXPECT_TRUE(wssvc::ini_key_matches("account", "Account"));
  EXPECT_FALSE(wssvc::ini_key_matches("Accounts", "Account"));
  EXPECT_TRUE(wssvc::ini_key_matches("", "Account"));
}

// The members depend on their order of declaration: base is built from root, server from base, and
// s points into server.
class IniFiles : public ::testing::Test {
 protected:
  sbxtest::TempRoot root;
  std::string base = root.root() + "/wbem";
  wssvctest::TestServer server{base};
  wscore::WBSOServer *s = server.get();

  void SetUp() override {
    mkdir(base.c_str(), 0700);
    mkdir((base + "/homepage").c_str(), 0700);
    // The tests write their installed ini file below this directory, while the homepage copy lies
    // under base.
    snprintf(s->StartupConfig->ExtensionBase, sizeof s->StartupConfig->ExtensionBase, "%s/ext",
             root.root().c_str());
  }
};

// Walks through the filters: "/a " is trimmed, "u" passes as a short form of Url, and the empty
// URL and the line without an equals sign are dropped. The second [LoginUrls] header in the same
// file adds nothing, so /c is missing. Entries of the homepage file follow those of the installed
// one, joined by semicolons.
TEST_F(IniFiles, LoginUrlsComeFromBothFilesButNeverEmpty) {
  root.write("ext/vltwbsd.ini",
             "[loginurls]\nUrl=/a \nu=/b\nURL=\nno equals sign\n[LoginUrls] \nUrl=/c\n");
  root.write("wbem/homepage/vltwbsd.ini", "Url=/outside\n[LoginUrls]\nUrl=/d\n");
  wssvc::ReadVltwbsdIniFiles(s);
  ASSERT_NE(s->LoginUrls, nullptr);
  EXPECT_STREQ(s->LoginUrls, "/a;/b;/d");
}

TEST_F(IniFiles, SecondaryProcessSkipsTheHomePageCopyButRegeneratesIt) {
  root.write("ext/vltwbsd.ini", "[LoginUrls]\nUrl=/a\n");
  root.write("wbem/homepage/vltwbsd.ini", "[LoginUrls]\nUrl=/d\n");
  s->StartupConfig->Flags.set(wscore::STARTUP_SECONDARY);
  wssvc::ReadVltwbsdIniFiles(s);
  EXPECT_STREQ(s->LoginUrls, "/a");
  wssvc::VltWbsoSaveVltwbsdIniFile(s);
  // Login URLs are not written back, so the regenerated file is only the 283-byte comment and the
  // old /d entry is gone. Once it is saved, neither ini text is held by the server any more.
  EXPECT_EQ(sbxtest::read_file(base + "/homepage/vltwbsd.ini").size(), 283u);
  EXPECT_EQ(s->InstalledIni, nullptr);
  EXPECT_EQ(s->HomePageIni, nullptr);
  struct stat st;
  ASSERT_EQ(stat((base + "/homepage/vltwbsd.ini").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(IniFiles, HomePageFilesAndTheirCopyFlags) {
  // The text after the semicolon names flags joined by "&", with case and blanks ignored. UseNewer
  // and CopyVersion together give 6, useALWAYS gives 1, and the unknown Bogus adds nothing. The
  // line with the key Other keeps its whole value, semicolon included, and has no flags.
  root.write("ext/vltwbsd.ini",
             "[HomePageFiles]\nFile=index.htm ;UseNewer& CopyVersion\nFile=logo.gif\n"
             "Other=odd.txt;CopyAlways\nF=a.htm;useALWAYS&Bogus\n");
  const struct {
    const char *name;
    uint32_t flags;
  } expected[] = {{"index.htm", 6}, {"logo.gif", 0}, {"odd.txt;CopyAlways", 0}, {"a.htm", 1}};
  // Cursor and length carry the position from call to call, so the entries must be expected in
  // file order. The fifth call, after the loop, reports the end with length 0.
  const char *cursor = nullptr;
  size_t length = 0;
  for (const auto &e : expected) {
    char value[wssvc::INI_VALUE_SIZE];
    // Starts at a value no entry expects, so that a 0 has to come from the call itself.
    uint32_t flags = 99;
    ASSERT_NE(wssvc::GetHomePageFile(s, &cursor, &length, value, sizeof value, &flags), nullptr);
    ASSERT_NE(length, 0u);
    EXPECT_STREQ(value, e.name);
    EXPECT_EQ(flags, e.flags) << e.name;
  }
  char value[wssvc::INI_VALUE_SIZE];
  uint32_t flags;
  wssvc::GetHomePageFile(s, &cursor, &length, value, sizeof value, &flags);
  EXPECT_EQ(length, 0u);
}

TEST_F(IniFiles, AgentConfigurationOfExtensionsAndOfTheIniDirectory) {
  // "Help" is a prefix of both HelpContents and HelpIndex and goes to HelpContents; "HelpI" is
  // long enough to reach HelpIndex. The empty Version leaves its field null. The file is found
  // although its extension is in upper case, while notes.txt is passed over.
  root.write("ext/agent/agent.INI",
             "[AgentConfiguration]\nName=Agent\nHelp=help.htm\nHelpI=index.htm\nVersion=\nX=y\n");
  root.write("ext/agent/notes.txt", "[AgentConfiguration]\nName=no\n");
  root.write("wbem/ini/other.ini", "[AgentConfiguration]\nDescription=Other tool\n");
  wssvc::WBSOIsapiExtension x{};
  x.Size = sizeof x;
  snprintf(x.Name, sizeof x.Name, "/agent");
  snprintf(x.UrlBase, sizeof x.UrlBase, "%s/ext/agent", root.root().c_str());
  s->ConfigFile = -1;
  ASSERT_EQ(wssvc::WBSORegisterIsapiExtension(s, &x), 0);
  wssvc::SetupAgentConfiguration(s);
  auto *node = static_cast<wssvc::AgentConfiguration *>(s->AgentConfiguration);
  ASSERT_NE(node, nullptr);
  EXPECT_STREQ(node->Name, "/agent");
  ASSERT_NE(node->files, nullptr);
  EXPECT_STREQ(node->files->FileName, "agent.INI");
  EXPECT_EQ(node->files->next, nullptr);
  EXPECT_STREQ(node->files->Name, "Agent");
  EXPECT_STREQ(node->files->HelpContents, "help.htm");
  EXPECT_STREQ(node->files->HelpIndex, "index.htm");
  EXPECT_EQ(node->files->Version, nullptr);
  // Files from the server's own ini directory belong to no extension and are gathered under a node
  // named NonWBSO, which follows the extension's node.
  ASSERT_NE(node->next, nullptr);
  EXPECT_STREQ(node->next->Name, "NonWBSO");
  ASSERT_NE(node->next->files, nullptr);
  EXPECT_STREQ(node->next->files->Description, "Other tool");
  wssvc::DeleteAgentConfiguration(s);
  EXPECT_EQ(s->AgentConfiguration, nullptr);
  // Stays held until the test body ends, so the extension references are freed inside the server
  // section.
  wscore::SectionLock lock(wscore::CS_SERVER, "test", __LINE__);
  wssvc::FreeAllIsapiReferences(s);
}

}  // namespace
