/*
 * Runs the sbxobjdump binary as a child process over a small registry tree and checks its output,
 * error lines and exit status. The fixture creates three objects in this process and logs them to
 * files below a private root; the child finds that root through SBX_ROOT. The objects must be
 * logged before the tool starts, since files are all the two processes share.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <regex>
#include <sstream>
#include <string>

#include "runtime/obj.h"
#include "runtime/paths.h"
#include "tests/runtime/misc_record.h"
#include "tests/support/fixtures.h"

namespace {

struct ToolRun {
  int status;
  std::string out, err;
};

ToolRun objdump(const sbxtest::TempRoot &tr, std::vector<std::string> args) {
  args.insert(args.begin(), std::string(SBX_BIN_DIR) + "/sbxobjdump");
  std::string out = tr.root() + "/out", err = tr.root() + "/err";
  sbxtest::Child child(args, {"SBX_ROOT=" + tr.suite()}, out, err);
  int st = child.wait(10000);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, sbxtest::read_file(out), sbxtest::read_file(err)};
}

class ObjDumpTool : public ::testing::Test {
 protected:
  sbxtest::TempRoot tr;
  rt::queue_node *list = nullptr;
  // Initialised after tr, in the order of declaration. SetUp cuts tr.root() and a slash off its
  // front, so the registry path has to lie below that root.
  std::string reg = rt::suite_path(rt::REGISTRY_ROOT);
  void SetUp() override {
    rt::obj_header *misc = sbxtest::make_misc(&list, 1);
    rt::obj_header *cpu = rt::create_obj(&list, 2, (reg + "/host/cpu.0").c_str(), 1, 4, 0);
    rt::obj_header *thr = rt::create_obj(&list, 3, (reg + "/threshold/misc").c_str(), 1, 4, 0);
    ASSERT_TRUE(misc && cpu && thr);
    for (rt::obj_header *r : {misc, cpu, thr}) ASSERT_EQ(rt::log_data(r), 0);
    tr.write(reg.substr(tr.root().size() + 1) + "/vlthoguid.dat", "not an object");
  }
  void TearDown() override { rt::delete_obj(&list, nullptr, 0); }
};

TEST_F(ObjDumpTool, DumpsEveryObjectOfTheTreeInPathOrder) {
  ToolRun r = objdump(tr, {});
  EXPECT_EQ(r.status, 0) << r.err;
  size_t cpu = r.out.find("*** host/cpu.0 - " + reg + "/host/cpu.0\n");
  size_t misc = r.out.find("*** host/misc - " + reg + "/host/misc\n");
  size_t thr = r.out.find("*** threshold/misc - " + reg + "/threshold/misc\n");
  ASSERT_NE(cpu, std::string::npos) << r.out;
  ASSERT_NE(misc, std::string::npos) << r.out;
  ASSERT_NE(thr, std::string::npos) << r.out;
  // The objects were created with misc first, so this order comes from the paths and not from
  // creation.
  EXPECT_LT(cpu, misc);
  EXPECT_LT(misc, thr);
  EXPECT_NE(r.out.find("\"       vltHoPollFreq\"  UNSIGNED ENABLED RD/WR: "), std::string::npos);
  EXPECT_EQ(r.out.find("vlthoguid"), std::string::npos);  // files at the root are no objects
}

TEST_F(ObjDumpTool, NamedFilesAndFailures) {
  ToolRun r = objdump(tr, {reg + "/host/cpu.0", reg + "/vlthoguid.dat", reg + "/host/none"});
  // One unreadable file makes the status 1 but does not stop the run: the good object is still
  // dumped.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("*** host/cpu.0"), std::string::npos);
  EXPECT_EQ(r.out.find("*** host/misc"), std::string::npos);
  EXPECT_NE(r.err.find("sbxobjdump: cannot read " + reg + "/host/none"), std::string::npos);
  EXPECT_NE(r.err.find("read_obj_file: short record, file = " + reg + "/vlthoguid.dat"),
            std::string::npos);
  // Printed and logged lines share one file here: each is whole, with its prefix at its start.
  std::string both = tr.root() + "/both";
  // Both streams get the same file, so lines from the two could run into each other.
  sbxtest::Child child({std::string(SBX_BIN_DIR) + "/sbxobjdump", reg + "/host/none",
                        reg + "/host/misc", reg + "/vlthoguid.dat", reg + "/host/cpu.0"},
                       {"SBX_ROOT=" + tr.suite()}, both, both);
  child.wait(10000);
  std::istringstream in(sbxtest::read_file(both));
  std::regex line(R"([A-Z][a-z]{2} [ 0-9][0-9] [0-9:]{8} \S+ sbxobjdump\[[0-9]+\]: [^\n]*)");
  // The trailing [^\n]* of the line pattern would also accept two lines run together. Counting the
  // prefixes within a line catches that.
  std::regex stamp(R"([A-Z][a-z]{2} [ 0-9][0-9] [0-9:]{8} \S+ sbxobjdump\[)");
  int count = 0;
  for (std::string l; std::getline(in, l); ++count) {
    EXPECT_TRUE(std::regex_match(l, line)) << l;
    EXPECT_EQ(
        std::distance(std::sregex_iterator(l.begin(), l.end(), stamp), std::sregex_iterator()), 1)
        << l;
  }
  // Without a lower bound an empty file would pass the loop above unchecked.
  EXPECT_GT(count, 20);
  EXPECT_EQ(objdump(tr, {"-x"}).status, 2);
  EXPECT_EQ(objdump(tr, {"-h"}).status, 0);
}

}  // namespace
