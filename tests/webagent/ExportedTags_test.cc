// The exported tags against a stand-in control block: the component array, and SNMPTags' names,
// modes, unknown names and the rights of the calling request.
#include "webagent/ExportedTags.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/webagent/fake_items.h"
#include "webagent/Component.h"
#include "webagent/DataGroup.h"
#include "webagent/TagRegistry.h"
#include "webagent/UnknownTag.h"
#include "webagent/VltLeafTag.h"
#include "webserver/core/connection.h"
#include "webserver/core/isapi.h"
#include "webserver/services/form.h"

namespace {

using wa::DataGroup;

std::string printed;

int collect(void *, const char *format, ...) {
  char buf[4096];
  va_list ap;
  va_start(ap, format);
  int n = vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  printed += buf;
  return n;
}

// The request whose page calls the tags: its form value (2008) and its rights per property
// key (2005), with every key it was asked for.
struct Caller {
  std::string value;
  bool has_value = true;
  std::map<std::string, uint32_t> rights;
  std::vector<std::string> asked;
};
Caller *caller = nullptr;

int32_t support(wscore::WBSORequest *, uint32_t code, void *buffer, uint32_t *, void *data_type) {
  if (code == wscore::HSE_REQ_GET_FORM_VALUE) {
    *static_cast<const char **>(data_type) = caller->has_value ? caller->value.c_str() : nullptr;
    return caller->has_value ? 1 : 0;
  }
  if (code == wscore::HSE_REQ_CHECK_SECURITY) {
    std::string key = static_cast<const char *>(buffer);
    caller->asked.push_back(key);
    auto it = caller->rights.find(key);
    *static_cast<uint32_t *>(data_type) = it == caller->rights.end() ? 0 : it->second;
    return 1;
  }
  return 0;
}

constexpr uint32_t READ = wscore::SECURITY_VALID | wscore::SECURITY_READ;

class ExportedTags : public ::testing::Test {
 protected:
  void SetUp() override {
    root.write("snmp/snmpd.conf", "rocommunity sbxtest 127.0.0.1\n");
    setenv("SNMPCONFPATH", (root.root() + "/snmp").c_str(), 1);
    open_group = DataGroup::Create("Open", 2, 0);
    closed_group = DataGroup::Create("Closed", 2, 0);
    new wa::UnknownTag();
    new wa::VltLeafTag("sysName", std::make_unique<watest::FakeItem>("ab", open_group));
    new wa::VltLeafTag("secret", std::make_unique<watest::FakeItem>("hidden", closed_group));
    request.Size = sizeof request;
    ecb.cbSize = sizeof ecb;
    ecb.ConnID = &request;
    ecb.ServerSupportFunction = support;
    request.Http.Ecb = &ecb;
    form.Request = &request;
    state.rights[":-1/webagent/Open"] = READ;
    state.rights[":-1/webagent/Closed"] = wscore::SECURITY_VALID;  // neither read nor write
    caller = &state;
    printed.clear();
  }
  void TearDown() override {
    form.Request = nullptr;
    wa::DeleteAllTags();
    DataGroup::DeleteAll();
    wa::Component::DeleteAll();
    caller = nullptr;
  }

  std::string snmp_tags(const std::string &value) {
    state.value = value;
    printed.clear();
    EXPECT_EQ(wa::SNMPTagsTag(&form, collect, 0), 1u);
    return printed;
  }
  static std::string render(const std::string &name, int mode) {
    std::ostringstream out;
    wa::FindTagByName(name)->Render(out, mode);
    return out.str();
  }

  sbxtest::TempRoot root;
  DataGroup *open_group = nullptr, *closed_group = nullptr;
  wscore::WBSORequest request{};
  wscore::IsapiECB ecb{};
  wssvc::FormRequest form;
  Caller state;
};

TEST_F(ExportedTags, ComponentArrayLinesInRegistryOrder) {
  EXPECT_EQ(wa::InstalledComponentsTag(&form, collect, 0), 1u);
  const std::string head =
      "InstalledComponents=new Array;\n"
      "function cInstalledComponents(path,file,name,mfr,ver,lnk,desc,mib,menu,cntnts,idx,map)\n{\n"
      "this.path=path;this.file=file;this.name=name;this.mfr=mfr;this.lnk=lnk;this.desc=desc;"
      "this.mib=mib;this.menu=menu;this.cntnts=cntnts;this.idx=idx;this.map=map;\n}\n";
  EXPECT_EQ(printed, head);

  wa::Component::Add(
      {"a.ini", "A", "Mfr", "1.0", "/a.htm", "Desc", "amib.bin", "anav.htm", "c", "i", "m"});
  wa::Component::Add({"b.ini", "B"});
  printed.clear();
  wa::InstalledComponentsTag(&form, collect, 0);
  const std::string path = wa::Component::GetPath();
  EXPECT_EQ(printed,
            head + "InstalledComponents[InstalledComponents.length]=new cInstalledComponents('" +
                path +
                "','a.ini','A','Mfr','1.0','/a.htm','Desc','amib.bin','anav.htm',"
                "'c','i','m');\n"
                "InstalledComponents[InstalledComponents.length]=new "
                "cInstalledComponents('" +
                path + "','b.ini','B','','','','','','','','','');\n");
  EXPECT_EQ(wa::InstalledComponentsTag(&form, nullptr, 0), 1u);  // no print: nothing to do
}

TEST_F(ExportedTags, NamesModesAndUnknownNames) {
  // Each item in order; only the exact suffixes "raw" and "access" choose a mode.
  EXPECT_EQ(
      snmp_tags("sysName&sysName.raw&sysName.ACCESS&sysName.access"),
      render("sysName", 0) + render("sysName", 1) + render("sysName", 0) + render("sysName", 2));
  EXPECT_EQ(snmp_tags("sysName.other"), render("sysName", 0));
  // A trailing '&' asks for one more, empty, name; unknown names show escaped.
  std::string unknown_empty = render("", 0);
  EXPECT_EQ(snmp_tags("sysName&"), render("sysName", 0) + unknown_empty);
  std::string shown = snmp_tags("<script>x");
  EXPECT_EQ(shown.find("<script>"), std::string::npos) << shown;
  EXPECT_NE(shown.find("&#060script&#062x"), std::string::npos) << shown;
}

TEST_F(ExportedTags, GroupsFollowTheCallersRights) {
  std::string shown = snmp_tags("sysName&secret");
  EXPECT_NE(shown.find("ab"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("hidden"), std::string::npos) << shown;
  EXPECT_EQ(open_group->GetReadLevel(), 1);
  EXPECT_EQ(closed_group->GetReadLevel(), 0);
  // Every group is asked under the agent's own extension, whichever page calls the tag.
  EXPECT_EQ(state.asked, (std::vector<std::string>{":-1/webagent/Closed", ":-1/webagent/Open"}));

  // A read-only community never grants writing, whatever the server answers.
  state.rights[":-1/webagent/Open"] = READ | wscore::SECURITY_WRITE;
  snmp_tags("sysName");
  EXPECT_EQ(open_group->GetWriteLevel(), 0);

  // A failed check (no valid bit) reads nothing.
  state.rights[":-1/webagent/Open"] = wscore::SECURITY_READ;
  EXPECT_EQ(snmp_tags("sysName").find("ab"), std::string::npos);
}

TEST_F(ExportedTags, NothingWithoutArgumentOrRequest) {
  state.has_value = false;
  EXPECT_EQ(snmp_tags("sysName"), "");
  state.has_value = true;
  wssvc::FormRequest outside;  // a render without a request
  printed.clear();
  EXPECT_EQ(wa::SNMPTagsTag(&outside, collect, 0), 1u);
  EXPECT_EQ(printed, "");
}

TEST_F(ExportedTags, NoCommunityPrintsTheFailureText) {
  root.write("snmp/snmpd.conf", "# no community\n");
  setenv("SNMPCONFPATH", (root.root() + "/none").c_str(), 1);
  // The community is read once per process: a fresh process (re-executed) shows the case.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  state.value = "sysName";
  EXPECT_EXIT(
      {
        printed.clear();
        wa::SNMPTagsTag(&form, collect, 0);
        fprintf(stderr, "[%s]", printed.c_str());
        fflush(stderr);
        _exit(0);  // the fixture's tags stay: no leak report from this child
      },
      ::testing::ExitedWithCode(0), "\\[Unable to create SNMP session<br>\\]");
}

TEST(ExportedTagTable, TwoNamedRowsThenTheEnd) {
  const wssvc::WBSOHtmlTag *t = wa::ExportedTagTable();
  EXPECT_STREQ(t[0].Name, "InstalledComponents");
  EXPECT_EQ(t[0].Handler, wa::InstalledComponentsTag);
  EXPECT_STREQ(t[1].Name, "SNMPTags");
  EXPECT_EQ(t[1].Handler, wa::SNMPTagsTag);
  EXPECT_EQ(t[2].Name, nullptr);
  EXPECT_EQ(t[2].Handler, nullptr);
}

}  // namespace
