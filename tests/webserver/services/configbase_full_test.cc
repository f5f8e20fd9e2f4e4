// The configuration base on a full file system: every file of users, settings and extensions
// is replaced whole or not at all, the failure is told, and the change goes through once there
// is room again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "tests/support/tmpfs.h"
#include "tests/webserver/services/support.h"
#include "webserver/core/sections.h"
#include "webserver/core/user_options.h"
#include "webserver/services/acl.h"
#include "webserver/services/cfgfile.h"
#include "webserver/services/extension_files.h"
#include "webserver/services/ini_files.h"
#include "webserver/services/md5.h"
#include "webserver/services/procfile.h"
#include "webserver/services/registry.h"

namespace {

uint32_t answer(wscore::IsapiECB *) { return 1; }

class FullConfigBase : public wssvctest::RegistryServer {
 protected:
  void SetUp() override {
    mkdir(base.c_str(), 0700);
    tmpfs = std::make_unique<sbxtest::SmallTmpfs>(base, "256k");
    if (!tmpfs->mounted())
      GTEST_SKIP() << "no small file system can be mounted here: " << strerror(tmpfs->error());
    chmod(base.c_str(), 0700);
    prepare(0x2A);
    mkdir((base + "/homepage").c_str(), 0700);
    root.write("ext/vltwbsd.ini",
               "[DefaultUserGroups]\nAccount=administrator:first;administrator\n"
               "Account=operator:second;operator\n");
    snprintf(s->StartupConfig->ExtensionBase, sizeof s->StartupConfig->ExtensionBase, "%s/ext",
             root.root().c_str());
  }
  void TearDown() override {
    RegistryServer::TearDown();
    tmpfs.reset();
  }

  int add(const char *name) {
    wssvc::WBSOIsapiExtension x{};
    x.Size = sizeof x;
    snprintf(x.Name, sizeof x.Name, "%s", name);
    x.HttpExtensionProc = answer;
    return wssvc::WBSORegisterIsapiExtension(s, &x);
  }

  // Fills the file system to its last byte.
  void fill() {
    int fd = open((base + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    std::string block(4096, 'f');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    while (write(fd, block.data(), 1) > 0) {
    }
    close(fd);
  }
  void make_room() { unlink((base + "/filler").c_str()); }

  // Gives the account a new password hash in the running server's list.
  void set_password(const char *account, const char *password) {
    char hash[wssvc::MD5_HEX_SIZE];
    std::string text = std::string(account) + ":" + password;
    wssvc::MD5HexString(text.c_str(), hash);
    wscore::SectionLock lock(wscore::CS_SERVER, "test", __LINE__);
    auto *list = const_cast<wssvc::AclRecord *>(wssvc::VltWbsoUserList(s));
    for (wssvc::AclRecord *u = list; u && u->Size.get(); u++) {
      if (strcmp(u->Name, account) != 0) continue;
      snprintf(u->PasswordHash, sizeof u->PasswordHash, "%s", hash);
      wssvc::AclRecordHash(*u, u->RecordHash);
    }
  }

  // The file holds bytes and nothing else (its size shown when not: the bytes are binary).
  static ::testing::AssertionResult holds(const std::string &path, const std::string &bytes) {
    std::string now = sbxtest::read_file(path);
    if (now == bytes) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << path << " has " << now.size() << " bytes, not the " << bytes.size() << " expected";
  }

  // No temporary file is left in the base.
  bool no_leftovers() {
    for (const char *name : {"/VLTWBSD.ACL.tmp", "/homepage/vltwbsd.ini.tmp", "/EX00001A.CFG.tmp"})
      if (sbxtest::file_exists(base + name)) return false;
    return true;
  }

  std::unique_ptr<sbxtest::SmallTmpfs> tmpfs;
  const std::string acl = base + "/VLTWBSD.ACL";
  const std::string settings = base + "/homepage/vltwbsd.ini";
  const std::string ex = base + "/EX00001A.CFG";
};

TEST_F(FullConfigBase, UsersSettingsAndExtensionsStayWholeAndAreSavedOnceThereIsRoom) {
  // The first users, settings and extensions, written while there is room.
  ASSERT_EQ(wssvc::VltWbsoReadACL(s), 0);
  ASSERT_TRUE(wssvc::VltWbsoSaveVltwbsdIniFile(s));
  ASSERT_EQ(add("/first"), 0);
  const std::string users = sbxtest::read_file(acl);
  const std::string saved = sbxtest::read_file(settings);
  const std::string extensions = sbxtest::read_file(ex);
  ASSERT_FALSE(users.empty());
  ASSERT_FALSE(saved.empty());
  ASSERT_FALSE(extensions.empty());

  fill();
  // A changed password, a changed setting and a new extension (which saves the extension file
  // on its own) fail to be saved, and say so; every old file stays as it was.
  set_password("operator", "changed");
  EXPECT_NE(wssvc::WriteACL(s), 0);
  wscore::VltWbsoConfigureUserOptions(s, "RequestLogging", "off");
  EXPECT_FALSE(wssvc::VltWbsoSaveVltwbsdIniFile(s));
  ASSERT_EQ(add("/second"), 0);
  {
    wscore::SectionLock lock(wscore::CS_SERVER, "test", __LINE__);
    EXPECT_FALSE(wssvc::VltWbsoSaveIsapiExtension(s));
  }
  EXPECT_TRUE(holds(acl, users));
  EXPECT_TRUE(holds(settings, saved));
  EXPECT_TRUE(holds(ex, extensions));
  EXPECT_TRUE(no_leftovers());
  // What a process starting now reads is the old, whole list.
  {
    wssvctest::TestServer other(base);
    wscore::WBSOStartupConfig *cfg = other.get()->StartupConfig;
    snprintf(cfg->ExtensionBase, sizeof cfg->ExtensionBase, "%s/ext", root.root().c_str());
    ASSERT_EQ(wssvc::VltWbsoReadACL(other.get()), 0);
    EXPECT_TRUE(holds(acl, users)) << "read as it is, not rebuilt";
  }

  make_room();
  EXPECT_EQ(wssvc::WriteACL(s), 0);
  EXPECT_TRUE(wssvc::VltWbsoSaveVltwbsdIniFile(s));
  {
    wscore::SectionLock lock(wscore::CS_SERVER, "test", __LINE__);
    EXPECT_TRUE(wssvc::VltWbsoSaveIsapiExtension(s));
  }
  EXPECT_NE(sbxtest::read_file(acl), users);
  EXPECT_NE(sbxtest::read_file(settings).find("RequestLogging=off"), std::string::npos);
  EXPECT_NE(sbxtest::read_file(ex), extensions);
  EXPECT_NE(sbxtest::read_file(ex).find("/second"), std::string::npos);
  EXPECT_TRUE(no_leftovers());
  struct stat st;
  for (const std::string &f : {acl, settings, ex}) {
    ASSERT_EQ(stat(f.c_str(), &st), 0) << f;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << f;
  }
}

// The server-process file is rewritten in place under the lock its readers wait on: on a full
// disk, a list that grows past the file's blocks is not written at all rather than cut.
TEST_F(FullConfigBase, TheServerProcessFileKeepsItsListWhenItCannotGrow) {
  // Eleven other processes fill the file's first block; our own record takes a second one.
  std::vector<wssvc::WBSORecord> others;
  for (uint32_t id = 1; id <= 11; id++) {
    wssvc::WBSORecord r{};
    r.Size.set(wssvc::CFG_RECORD_SIZE);
    snprintf(r.Name, sizeof r.Name, "other%u", id);
    r.ConfigurationId.set(100 + id);
    r.Marker.set(wssvc::CFG_MARKER);
    others.push_back(r);
    root.write("wbem/" + wssvc::ex_file_path(s, 100 + id).substr(base.size() + 1), "x");
  }
  wssvc::WBSDHeader header{};
  header.Size.set(wssvc::CFG_HEADER_SIZE);
  const std::string cfg = base + "/" + wssvc::CFG_FILE_NAME;
  const std::string before = wssvc::cfg_image_build(header, others);
  root.write("wbem/" + std::string(wssvc::CFG_FILE_NAME), before);
  chmod(cfg.c_str(), 0600);
  snprintf(s->StartupConfig->Name, sizeof s->StartupConfig->Name, "ours");

  fill();
  wssvc::VltWbsoReadConfiguration(s);
  wssvc::VltWbsoWriteConfiguration(s);
  EXPECT_TRUE(holds(cfg, before));

  make_room();
  wssvc::VltWbsoReadConfiguration(s);
  wssvc::VltWbsoWriteConfiguration(s);
  std::string after = sbxtest::read_file(cfg);
  std::vector<wssvc::WBSORecord> records;
  ASSERT_EQ(wssvc::cfg_image_parse(after.data(), after.size(), &header, &records),
            wssvc::CfgImage::OK);
  ASSERT_EQ(records.size(), 12u);
  EXPECT_STREQ(records.back().Name, "ours");
}

}  // namespace
