// The dump tool over the project's own web-agent data: the tags that VltWebMib.bin binds, with
// the groups of webagent.ini and vltthreshold.dgp.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"

namespace {

const std::string DATA_DIR = std::string(SBX_BIN_DIR) + "/../data";

struct ToolRun {
  int status;
  std::string out, err;
};

// Runs the tool and captures its two output streams in files under the test's own root. status is
// the exit code only if the child exited by itself; a child ended by a signal gives -1, which no
// test here expects, so a crash is not mistaken for status 1 or 2.
ToolRun dump(const sbxtest::TempRoot &tr, std::vector<std::string> args) {
  args.insert(args.begin(), std::string(SBX_BIN_DIR) + "/sbxmibdump");
  std::string out = tr.root() + "/out", err = tr.root() + "/err";
  sbxtest::Child c(args, {}, out, err);
  int st = c.wait(10000);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, sbxtest::read_file(out), sbxtest::read_file(err)};
}

// name -> "kind oid group"
std::map<std::string, std::string> lines_of(const std::string &out) {
  // Words are split at white space, so column widths in the output do not matter. A line with too
  // few words leaves the rest empty, and of two lines with one name the last stays.
  std::map<std::string, std::string> tags;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string kind, name, oid, group;
    words >> kind >> name >> oid >> group;
    tags[name] = kind + " " + oid + " " + group;
  }
  return tags;
}

TEST(MibDump, ListsTheProjectsTagsWithKindOidAndGroup) {
  sbxtest::TempRoot tr;
  ToolRun r = dump(tr, {DATA_DIR});
  ASSERT_EQ(r.status, 0) << r.err;
  std::map<std::string, std::string> tags = lines_of(r.out);
  const std::string HO = "1.3.6.1.4.1.94761.11.2.";
  // A sample of the output, not the whole: a tag outside this list does not fail the test. HO +
  // "13.4" stands for 1.3.6.1.4.1.94761.11.2.13.4.
  std::map<std::string, std::string> want = {
      {"system", "struct 1.3.6.1.2.1.1 Default"},
      {"sysName", "leaf 1.3.6.1.2.1.1.5 Default"},
      {"ifNumber", "leaf 1.3.6.1.2.1.2.1 Default"},
      {"ifEntry", "table 1.3.6.1.2.1.2.2.1 Default"},
      {"ifDescr", "column 1.3.6.1.2.1.2.2.1.2 Default"},
      {"vltHoMemory", "struct " + HO + "13 Memory"},
      {"vltHoPagingMemoryFree", "leaf " + HO + "13.4 Memory"},
      {"vltHoFileSysEntry", "table " + HO + "4.1.1 FileSystem"},
      {"vltHoFileSysPercentSpaceUsed", "column " + HO + "4.1.1.5 FileSystem"},
      {"vltHoCpuUtilEntry", "table " + HO + "3.1.1 Host"},
      {"vltHoInfo", "struct " + HO + "2 Host"},
      {"vltHoClient", "struct " + HO + "12 Host"},
      {"vltHoGenericData", "leaf " + HO + "8.1 Host"},
      {"vltHoOsCommon", "table " + HO + "1.4 Host"},
      {"vltHoOsCommonPollFreq", "column " + HO + "1.4.1 Host"},
      {"vltMeAlarmEntry", "table 1.3.6.1.4.1.94761.10.2.2.2.1 Threshold"},
      {"vltMeAlarmNextIndex", "leaf 1.3.6.1.4.1.94761.10.2.2.1 Threshold"},
      {"vltApAppliance", "struct 1.3.6.1.4.1.94761.21.2.2 Host"},
  };
  // Indexing adds an empty string for a name the tool did not print, and that fails the
  // comparison. The names in the next loop must differ from these, or count would see the added
  // entry.
  for (const auto &[name, line] : want) EXPECT_EQ(tags[name], line) << name;
  // Nodes that are neither scalars nor structs nor entries bind nothing.
  for (const char *none : {"iso", "mib-2", "interfaces", "ifTable", "vltHost", "vltHoComponent",
                           "vltHoFileSysTable", "vltHoFileSys", "vltHoSwVer", "vltMeAlarm"})
    EXPECT_EQ(tags.count(none), 0u) << none;
}

TEST(MibDump, MissingAndDamagedFilesAndUsage) {
  sbxtest::TempRoot tr;
  ToolRun r = dump(tr, {tr.root(), "none.bin"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot read " + tr.root() + "/none.bin"), std::string::npos) << r.err;
  // This file can be opened but does not parse, so it takes another error path than the one above,
  // with the same exit status.
  tr.write("bad.bin", std::string(25, '\x01'));
  r = dump(tr, {tr.root(), "bad.bin"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Error reading MIB file."), std::string::npos) << r.err;
  EXPECT_EQ(dump(tr, {}).status, 2);
}

}  // namespace
