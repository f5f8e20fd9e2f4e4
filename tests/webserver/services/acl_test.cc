// Users, groups and VLTWBSD.ACL on a temporary configuration base.
#include "webserver/services/acl.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/webserver/services/support.h"
#include "webserver/core/connection.h"
#include "webserver/core/sections.h"
#include "webserver/services/acl_file.h"

namespace {

// The upper-case md5sum of text, from the system's own tool.
std::string md5sum(const std::string &text) {
  // The text stands between single quotes in the shell command, so it must not contain one.
  std::string command = "printf '%s' '" + text + "' | md5sum";
  FILE *p = popen(command.c_str(), "r");
  char out[64] = {};
  if (p) {
    if (!fgets(out, sizeof out, p)) out[0] = '\0';
    pclose(p);
  }
  // md5sum prints the 32 hex digits and then the file name; the cut drops the name, and an empty
  // output gives an empty string.
  std::string hex(out, strnlen(out, 32));
  for (char &c : hex) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return hex;
}

// Gives each test a private root with a configuration base and a directory for the ini file. The
// paths base, ext and acl are built from root, so root has to stay the first member.
class Acl : public ::testing::Test {
 protected:
  sbxtest::TempRoot root;
  std::string base = root.root() + "/wbem";
  std::string ext = root.root() + "/ext";
  std::string acl = base + "/VLTWBSD.ACL";

  void SetUp() override {
    mkdir(base.c_str(), 0700);
    mkdir(ext.c_str(), 0700);
  }

  void ini(const std::string &text) { root.write("ext/vltwbsd.ini", text); }

  // Makes a server on the shared base. Several servers of one test thus use the same access file,
  // as processes of one host would; ExtensionBase tells where vltwbsd.ini lies.
  std::unique_ptr<wssvctest::TestServer> server() {
    auto s = std::make_unique<wssvctest::TestServer>(base);
    wscore::WBSOStartupConfig *cfg = s->get()->StartupConfig;
    snprintf(cfg->ExtensionBase, sizeof cfg->ExtensionBase, "%s", ext.c_str());
    return s;
  }

  // Lists the users as name/group. The list has no length: a record with size 0 ends it, and a
  // missing list gives an empty result.
  static std::vector<std::string> names(wscore::WBSOServer *s) {
    std::vector<std::string> out;
    for (const wssvc::AclRecord *r = wssvc::VltWbsoUserList(s); r && r->Size.get(); r++)
      out.push_back(std::string(r->Name) + "/" + r->Group);
    return out;
  }

  std::vector<wssvc::AclRecord> parsed_file() {
    std::string bytes = sbxtest::read_file(acl);
    std::vector<wssvc::AclRecord> records;
    EXPECT_EQ(wssvc::acl_image_parse(bytes.data(), bytes.size(), &records), wssvc::AclImage::OK);
    return records;
  }

  // The builder gets just a pointer, so an empty record is appended to end the list.
  static std::string image_of(const std::vector<wssvc::AclRecord> &records) {
    std::vector<wssvc::AclRecord> list = records;
    list.push_back(wssvc::AclRecord{});
    return wssvc::acl_image_build(list.data());
  }

  // The two pseudo-users come first, as the reader requires, followed by u0, u1 and so on, which
  // makes extra + 2 records.
  static std::vector<wssvc::AclRecord> users(int extra) {
    std::vector<wssvc::AclRecord> list{
        wssvc::acl_make_record("anonymous", "anonymous", nullptr),
        wssvc::acl_make_record("login in progress...", "login in progress...", nullptr)};
    for (int i = 0; i < extra; i++)
      list.push_back(wssvc::acl_make_record(("u" + std::to_string(i)).c_str(), "user", "pw"));
    return list;
  }
};

TEST_F(Acl, FileBuiltFromTheIniAccountsHasTheSignatureAndBothHashes) {
  ini("[DefaultUserGroups]\r\nAccount=administrator:brumfelkatsow;administrator\r\n"
      "Account=operator:lubvexon;operator\r\nAccount=user:garnov;user\r\n");
  auto s = server();
  EXPECT_EQ(wssvc::VltWbsoReadACL(s->get()), 0);
  std::string bytes = sbxtest::read_file(acl);
  // A 25-byte signature and five records of 266 bytes: 25 + 1330 = 1355.
  ASSERT_EQ(bytes.size(), 25u + 266u * 5);
  EXPECT_EQ(std::string(bytes.data(), 25), std::string("Veltra-WBEM-AclFile, 1.1", 25));
  EXPECT_EQ(names(s->get()), (std::vector<std::string>{
                                 "anonymous/anonymous", "login in progress.../login in progress...",
                                 "administrator/administrator", "operator/operator", "user/user"}));
  const wssvc::AclRecord *admin = wssvc::VltWbsoUserList(s->get()) + 2;
  EXPECT_EQ(std::string(admin->PasswordHash), md5sum("administrator:brumfelkatsow"));
  // The record hash covers name, group and password hash, so a change to one of them in the file
  // shows.
  EXPECT_EQ(std::string(admin->RecordHash),
            md5sum(std::string("administrator:administrator::") + admin->PasswordHash));
  EXPECT_EQ(std::string(wssvc::VltWbsoUserList(s->get())[0].RecordHash),
            md5sum("anonymous:anonymous::"));
  EXPECT_EQ(memcmp(bytes.data() + 25 + 2 * 266, admin, 266), 0);
  struct stat st;
  ASSERT_EQ(stat(acl.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A second server of the host loads the same list from the file.
  auto other = server();
  wssvc::VltWbsoReadACL(other->get());
  EXPECT_EQ(names(other->get()), names(s->get()));
}

TEST_F(Acl, AccountLinesAreSkippedUnlessWellFormed) {
  // An Account line counts even when it is refused: the first case ends with no real user, while a
  // section without such a line falls back to the three built-in accounts. The key may be
  // shortened to Acc but not lengthened to Accounts. The password runs to the semicolon, colons
  // included, and loses a trailing blank.
  const struct {
    const char *lines;
    std::vector<std::string> users;  // after the two pseudo-users
    const char *hashed;              // the text hashed for the first real user
  } cases[] = {
      {"Account=admin:pw;Administrator\n", {}, nullptr},  // the group's case counts
      {"Account=admin:pw ;administrator\n", {"admin/administrator"}, "admin:pw"},
      {"Account=a:b:c;  user\n", {"a/user"}, "a:b:c"},
      {"Account=admin:pw\nAccount=adminpw;user\nAccount=x:y;guest\n", {}, nullptr},
      {"Acc=admin:pw;operator\nAccounts=b:c;user\n", {"admin/operator"}, "admin:pw"},
      {"Other=admin:pw;operator\n",
       {"administrator/administrator", "operator/operator", "user/user"},
       nullptr},
  };
  for (const auto &c : cases) {
    // The ini accounts are read when there is no access file, so the one of the previous case has
    // to go.
    unlink(acl.c_str());
    ini(std::string("[DefaultUserGroups]\n") + c.lines);
    auto s = server();
    wssvc::VltWbsoReadACL(s->get());
    std::vector<std::string> got = names(s->get());
    ASSERT_GE(got.size(), 2u) << c.lines;
    EXPECT_EQ(std::vector<std::string>(got.begin() + 2, got.end()), c.users) << c.lines;
    const wssvc::AclRecord *first = wssvc::VltWbsoUserList(s->get()) + 2;
    if (c.hashed) {
      EXPECT_EQ(std::string(first->PasswordHash), md5sum(c.hashed)) << c.lines;
    } else if (!c.users.empty()) {
      EXPECT_STREQ(first->PasswordHash, "") << "no built-in password: " << c.lines;
    }
  }
}

TEST_F(Acl, PasswordHashOfAUserAndTheSessionGroup) {
  ini("[DefaultUserGroups]\nAccount=op:secret;operator\n");
  auto s = server();
  wssvc::VltWbsoReadACL(s->get());
  wscore::WBSORequest request{};
  request.Server = s->get();
  request.Socket = -1;
  char group[64] = "before";
  // Held to the end of the test, so the lookups run and their results are read under the session
  // section.
  wscore::SectionLock lock(wscore::CS_SESSION, "test", __LINE__);
  // No user name means the anonymous user, whose hash is empty but not null; null reports a failed
  // lookup.
  const char *hash = wssvc::VltWbsoGetPasswordHash(&request, nullptr, group, sizeof group);
  ASSERT_NE(hash, nullptr);
  EXPECT_STREQ(hash, "");
  EXPECT_STREQ(group, "anonymous");
  hash = wssvc::VltWbsoGetPasswordHash(&request, "op", group, sizeof group);
  ASSERT_NE(hash, nullptr);
  EXPECT_EQ(std::string(hash), md5sum("op:secret"));
  EXPECT_STREQ(group, "operator");
  // User names are case-sensitive, and a failed lookup leaves the group buffer as it was.
  EXPECT_EQ(wssvc::VltWbsoGetPasswordHash(&request, "OP", group, sizeof group), nullptr);
  EXPECT_STREQ(group, "operator");
  EXPECT_EQ(wssvc::VltWbsoGetPasswordHash(&request, "op", nullptr, 0), nullptr);  // no session
}

TEST_F(Acl, GroupTable) {
  const wssvc::UserGroup *admin = wssvc::FindUserGroup("administrator");
  ASSERT_NE(admin, nullptr);
  EXPECT_EQ(admin->ReadLevel, 4u);
  EXPECT_EQ(wssvc::FindUserGroup("user")->WriteLevel, 2u);
  EXPECT_EQ(wssvc::FindUserGroup("anonymous")->ReadLevel, 1u);
  EXPECT_EQ(wssvc::IsSelectableGroup("operator"), 1);
  // The anonymous group is in the table yet cannot be selected.
  EXPECT_EQ(wssvc::IsSelectableGroup("anonymous"), 0);
  EXPECT_EQ(wssvc::IsSelectableGroup("user "), 0);
  EXPECT_EQ(wssvc::IsSelectableGroup("Operator"), 0);
}

TEST_F(Acl, DamagedFilesAreKeptAsideLoggedAndRebuilt) {
  std::string good = image_of(users(2));
  // Overwrites bytes without changing the length, so that a rejection is not due to the file size.
  auto patched = [&](size_t at, const std::string &bytes) {
    std::string s = good;
    s.replace(at, bytes.size(), bytes);
    return s;
  };
  std::vector<wssvc::AclRecord> stranger = users(1);
  snprintf(stranger[0].Name, sizeof stranger[0].Name, "guest");
  // The hash is made valid again, so that the name and not a stale hash is what gets the file
  // rejected.
  wssvc::AclRecordHash(stranger[0], stranger[0].RecordHash);
  std::vector<wssvc::AclRecord> unknown = users(1);
  snprintf(unknown[2].Group, sizeof unknown[2].Group, "root");
  wssvc::AclRecordHash(unknown[2], unknown[2].RecordHash);
  std::vector<wssvc::AclRecord> hashed_pseudo = users(0);
  // Prints 32 zeros, the length of a real hash.
  snprintf(hashed_pseudo[1].PasswordHash, sizeof hashed_pseudo[1].PasswordHash, "%032d", 0);
  wssvc::AclRecordHash(hashed_pseudo[1], hashed_pseudo[1].RecordHash);
  std::string no_nul = good;
  // Offset 25 + 532 + 8 = 565 lies in the third record, the first real user; 64 letters there
  // leave the name without an end.
  memset(no_nul.data() + 25 + 266 * 2 + 8, 'n', 64);
  // Each image must be refused as a whole. The wrong size word is 0x010b in little-endian order,
  // 267 instead of 266, and 1000 users make 1002 records.
  const struct {
    const char *what;
    std::string bytes;
  } cases[] = {
      {"signature only", good.substr(0, 25)},
      {"truncated record", good.substr(0, good.size() - 10)},
      {"bad signature", patched(0, "X")},
      {"wrong size word", patched(25 + 266, std::string("\x0b\x01\0\0", 4))},
      {"size word 0", patched(25 + 266 * 3, std::string(4, '\0'))},
      {"bad record hash", patched(25 + 266 * 3 + 233, "0")},
      {"name without NUL", no_nul},
      {"unknown group", image_of(unknown)},
      {"foreign pseudo-users", image_of(stranger)},
      {"pseudo-user with a password", image_of(hashed_pseudo)},
      {"only one record", image_of({users(0)[0]})},
      {"too many records", image_of(users(1000))},
  };
  ini("[DefaultUserGroups]\nAccount=admin:pw;administrator\n");
  for (const auto &c : cases) {
    root.write("wbem/VLTWBSD.ACL", c.bytes);
    // Removed so that the copy found afterwards is from this case.
    unlink((acl + ".bad").c_str());
    auto s = server();
    EXPECT_EQ(wssvc::VltWbsoReadACL(s->get()), 0);
    EXPECT_EQ(names(s->get()).size(), 3u) << c.what;  // the ini account, nothing of the file
    EXPECT_TRUE(sbxtest::read_file(acl + ".bad") == c.bytes) << c.what;
    // The rebuilt file has to be well-formed too: two pseudo-users and admin.
    EXPECT_EQ(parsed_file().size(), 3u) << c.what;
  }
}

TEST_F(Acl, RunningServerKeepsItsListWhenTheFileIsDamaged) {
  root.write("wbem/VLTWBSD.ACL", image_of(users(4)));
  auto s = server();
  wssvc::VltWbsoReadACL(s->get());
  ASSERT_EQ(names(s->get()).size(), 6u);
  root.write("wbem/VLTWBSD.ACL", "garbage");
  wssvc::VltWbsoReadACL(s->get());
  // The six users come from memory, and the damaged file is rewritten from them.
  EXPECT_EQ(names(s->get()).size(), 6u);
  EXPECT_EQ(parsed_file().size(), 6u);
  EXPECT_EQ(sbxtest::read_file(acl + ".bad"), "garbage");
}

TEST_F(Acl, WithoutAnyAccountLineTheBuiltInAccountsHaveNoPassword) {
  auto s = server();  // no vltwbsd.ini at all
  wssvc::VltWbsoReadACL(s->get());
  std::vector<wssvc::AclRecord> records = parsed_file();
  ASSERT_EQ(records.size(), 5u);
  for (const auto &r : records) EXPECT_STREQ(r.PasswordHash, "") << r.Name;
  struct stat st;
  EXPECT_NE(stat((acl + ".bad").c_str(), &st), 0);  // a missing file is not damage
}

// A rewriter is this test program run again (a fresh process, not a fork of a running one),
// selecting only AclRewriter.Loop, which reads and rewrites the file count times (-1: until
// killed) when SBX_ACL_REWRITER names the base and the count.
sbxtest::Child rewriter(const std::string &base, int count) {
  char self[4096];
  // readlink adds no NUL, so one byte is kept free and the end is set by hand; a failure gives an
  // empty path.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  self[n > 0 ? n : 0] = '\0';
  return sbxtest::Child({self, "--gtest_filter=AclRewriter.Loop"},
                        {"SBX_ACL_REWRITER=" + std::to_string(count) + ":" + base}, "/dev/null",
                        "/dev/null");
}

TEST(AclRewriter, Loop) {
  const char *job = getenv("SBX_ACL_REWRITER");
  if (!job) GTEST_SKIP() << "the rewriter process of the concurrent rewrite tests";
  // The job reads like 200:/tmp/x. atoi stops at the colon, and the base is the text behind it.
  int count = atoi(job);
  wssvctest::TestServer s(strchr(job, ':') + 1);
  for (int i = 0; count < 0 || i < count; i++) {
    wssvc::VltWbsoReadACL(s.get());
    wssvc::WriteACL(s.get());
  }
}

TEST_F(Acl, TwoProcessesRewritingNeverLoseARecord) {
  root.write("wbem/VLTWBSD.ACL", image_of(users(20)));
  sbxtest::Child a = rewriter(base, 200), b = rewriter(base, 200);
  int reads = 0;
  bool a_done = false, b_done = false;
  while (!(a_done && b_done)) {
    a_done = a_done || !a.running();
    b_done = b_done || !b.running();
    // A read at any moment of the rewriting must find a whole file with all 22 records.
    ASSERT_EQ(parsed_file().size(), 22u);
    reads++;
  }
  EXPECT_GT(reads, 0);
  EXPECT_EQ(a.wait(1000), 0);
  EXPECT_EQ(b.wait(1000), 0);
  struct stat st;
  // No file was set aside, so neither process took the other's output for damaged.
  EXPECT_NE(stat((acl + ".bad").c_str(), &st), 0);
}

TEST_F(Acl, KilledRewriterNeverLeavesAPartialFile) {
  root.write("wbem/VLTWBSD.ACL", image_of(users(200)));
  for (int round = 0; round < 10; round++) {
    sbxtest::Child c = rewriter(base, -1);
    // The delay grows from 20 ms to 65 ms over the ten rounds, so the kill can land at different
    // points of the rewriting.
    usleep(static_cast<useconds_t>(20000 + round * 5000));
    c.stop(SIGKILL);
    EXPECT_EQ(parsed_file().size(), 202u) << "round " << round;
  }
  struct stat st;
  EXPECT_NE(stat((acl + ".bad").c_str(), &st), 0);
}

}  // namespace
