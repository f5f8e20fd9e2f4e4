/*
 * Starts a server host on a free port with prepared ini files, then reads back the vltwbsd.ini it
 * generates in its homepage directory. Both tests rely on that file opening with a comment of
 * exactly 283 bytes, so the options begin at offset 283.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/webserver/core/testhost.h"

namespace {

TEST(IniOptions, InstalledThenHomePageOptionsAreAppliedAndWrittenBack) {
  auto root = std::make_unique<sbxtest::TempRoot>(false);
  root->write("ext/vltwbsd.ini",
              "; installed\r\n[HomePageFiles]\r\nFile=x.htm\r\n[WBSDConfiguration]\r\n"
              "  Scheduler = off \r\nUserExpirationDays=400\r\nRequestLogging=yes\r\n");
  // This copy is applied after the one in ext, so its RequestLogging=no replaces yes. Neither
  // UserExpirationDays=400 nor Bogus reaches the generated file.
  root->write("suite/var/spool/veltra/wbem/homepage/vltwbsd.ini",
              "[WBSDConfiguration]\nRequestLogging=no\nBogus=1\n");
  std::string ext = root->root() + "/ext";
  wbsotest::Host h = wbsotest::start_host(
      {"-f", "0", "-p", std::to_string(sbxtest::free_port(false)), "-x", ext}, std::move(root));
  ASSERT_NE(h.port, 0);
  std::string generated = sbxtest::read_file(h.wbem() + "/homepage/vltwbsd.ini");
  // Must stay an ASSERT: substr(283) below throws on a shorter text.
  ASSERT_GT(generated.size(), 283u);
  EXPECT_EQ(generated.substr(0, 28), "; This is a generated file. ");
  EXPECT_EQ(generated.substr(283), "[WBSDConfiguration]\r\nScheduler=off\r\nRequestLogging=no\r\n");
}

TEST(IniOptions, WithoutOptionsOnlyTheCommentIsWritten) {
  wbsotest::Host h =
      wbsotest::start_host({"-f", "0", "-p", std::to_string(sbxtest::free_port(false))});
  ASSERT_NE(h.port, 0);
  std::string generated = sbxtest::read_file(h.wbem() + "/homepage/vltwbsd.ini");
  EXPECT_EQ(generated.size(), 283u);
}

}  // namespace
