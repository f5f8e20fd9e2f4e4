/*
 * Compares the server's MD5 texts with known vectors, then with what the pages' own script
 * computes under node. Each node test writes a small script into a temporary directory, sends its
 * output to a file there and checks that file against values from the server's functions; without
 * node it is skipped. The last test closes the circle: a cookie made by the server goes through
 * the script, and the result goes back into the server's token checks.
 */
#include "webserver/services/md5.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/fixtures.h"
#include "webserver/services/token.h"

namespace {

// The test suite of RFC 1321, appendix A.5, in the upper-case form the server stores.
TEST(Md5HexString, Rfc1321Vectors) {
  const struct {
    const char *text;
    const char *hex;
  } cases[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "D174AB98D277D9F5A5611C2C9F419D9F"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  for (const auto &c : cases) {
    char out[wssvc::MD5_HEX_SIZE];
    // Filling the buffer first means the terminating NUL has to be written by MD5HexString and
    // cannot be left over from earlier memory.
    std::memset(out, 'x', sizeof out);
    wssvc::MD5HexString(c.text, out);
    EXPECT_STREQ(out, c.hex) << '"' << c.text << '"';
  }
}

// The byte form takes a length and must hash all three bytes. If it stopped at the NUL, it would
// give the digest of "a", which is what the final comparison rules out.
TEST(Md5HexString, BytesWithNulInside) {
  const char bytes[] = {'a', '\0', 'b'};
  char with_nul[wssvc::MD5_HEX_SIZE], plain[wssvc::MD5_HEX_SIZE];
  wssvc::MD5HexBytes(bytes, sizeof bytes, with_nul);
  wssvc::MD5HexString("a", plain);
  EXPECT_EQ(std::string(with_nul).size(), 32u);
  EXPECT_STRNE(with_nul, plain);
}

}  // namespace

// The login and options pages compute the same digests in the browser: their script, run by
// node, must agree with the server on the RFC 1321 vectors, a long UTF-8 text and the tokens.
TEST(Md5HexString, PageScriptAgreesWithTheServer) {
  if (system("node --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
  std::string utf8;
  // Each round adds 21 bytes made of one-, two-, three- and four-byte UTF-8 sequences, 6300 bytes
  // in all. Since 21 does not divide the 64-byte block, characters fall across block borders, and
  // a script that hashed UTF-16 units instead of UTF-8 bytes would disagree.
  for (int i = 0; i < 300; i++)
    utf8 +=
        "Gr\xC3\xBC\xC3\x9F"
        "e \xE2\x82\xAC \xF0\x9F\x98\x80 \xE6\x97\xA5 ";
  // The lengths 55, 56 and 64 sit on the padding limits. MD5 adds one marker byte and an
  // eight-byte length, so 55 bytes still fit one 64-byte block, 56 need a second, and 64 fill a
  // block before any padding.
  const std::string texts[] = {
      "",
      "a",
      "abc",
      "message digest",
      "abcdefghijklmnopqrstuvwxyz",
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
      std::string(8, '1') + "234567890123456789012345678901234567890123456789012345678901234567890",
      std::string(55, 'x'),
      std::string(56, 'x'),
      std::string(64, 'x'),
      "administrator:brumfelkatsow",
      utf8};
  sbxtest::TempRoot root;
  std::string input;
  // The texts travel one to a line, so none may contain a newline. The newline after the last text
  // makes split() return one extra empty string, which the script removes with pop(); the empty
  // first text stays as a real case.
  for (const std::string &t : texts) input += t + "\n";
  root.write("texts", input);
  std::string script = "const m = require('" SBX_SOURCE_DIR
                       "/data/wbsd/vltmd5.js');"
                       "const lines = require('fs').readFileSync('" +
                       root.root() +
                       "/texts', 'utf8').split('\\n');"
                       "lines.pop(); for (const l of lines) console.log(m.hex(l));";
  root.write("run.js", script);
  std::string command = "node " + root.root() + "/run.js > " + root.root() + "/out";
  ASSERT_EQ(system(command.c_str()), 0);
  std::string out = sbxtest::read_file(root.root() + "/out");
  // Built in the order of the input, with a newline after each digest as console.log prints it, so
  // the whole output can be compared at once.
  std::string expected;
  for (const std::string &t : texts) {
    char hex[wssvc::MD5_HEX_SIZE];
    wssvc::MD5HexString(t.c_str(), hex);
    expected += std::string(hex) + "\n";
  }
  EXPECT_EQ(out, expected);
}

// The cookies the pages build are the ones the server accepts: a login (0002) proves the user
// with MD5("user:password"), and a password change (0004) carries the new hash scrambled with
// the administrator's and a checksum the server recomputes.
TEST(Md5HexString, PageTokensPassTheServersChecks) {
  if (system("node --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
  uint32_t ip = htonl(INADDR_LOOPBACK);
  // The same address, server id, user id and sequence number must go into the token arguments
  // below, because the server recomputes the token from them.
  std::string base = wssvc::BaseToken(ip, 0x1234ABCD, 0x0042, 0x00000007, "");
  std::string cookie = wssvc::FormatSessionCookie(0x1234ABCD, 0x0042, 0x00000007, 1, base);
  sbxtest::TempRoot root;
  std::string script = "const m = require('" SBX_SOURCE_DIR
                       "/data/wbsd/vltmd5.js');"
                       "console.log(m.loginCookie('" +
                       cookie +
                       "', 'administrator', 'p\u00e4ss'));"
                       "console.log(m.passwordCookie('" +
                       cookie + "', 'administrator', 'old', 'operator', 'new'));";
  root.write("run.js", script);
  ASSERT_EQ(system(("node " + root.root() + "/run.js > " + root.root() + "/out").c_str()), 0);
  std::string out = sbxtest::read_file(root.root() + "/out");
  // The script prints the login cookie on the first line and the password cookie on the second.
  // The pop_back below takes off the newline that ends the second.
  std::string login = out.substr(0, out.find('\n'));
  std::string change = out.substr(out.find('\n') + 1);
  change.pop_back();

  char hash[wssvc::MD5_HEX_SIZE];
  // The umlaut is spelled as its UTF-8 bytes C3 A4, the form in which the script has to hash the
  // password typed into the page.
  wssvc::MD5HexString("administrator:p\xC3\xA4ss", hash);
  wssvc::TokenArguments a{};
  a.ClientIp = ip;
  a.ServerId = 0x1234ABCD;
  a.UserId = 0x0042;
  a.Sequence = 7;
  a.BaseHash = "";
  // A cookie has 32 characters of session data, four digits for the kind at offset 32, and the
  // token from offset 36. For a login the token takes 64 characters, 100 in all.
  a.Received = std::string_view(login).substr(36);
  a.CookieText = login;
  a.ClaimedUser = "administrator";
  a.ClaimedHash = hash;
  ASSERT_EQ(login.size(), 100u);
  EXPECT_EQ(login.substr(32, 4), "0002");
  EXPECT_EQ(wssvc::AcceptSecurityToken(2, a), 1);
  // The same cookie checked against the hash of another password is refused, so acceptance does
  // depend on the claimed hash.
  char other[wssvc::MD5_HEX_SIZE];
  wssvc::MD5HexString("administrator:wrong", other);
  a.ClaimedHash = other;
  EXPECT_EQ(wssvc::AcceptSecurityToken(2, a), 0);

  char admin[wssvc::MD5_HEX_SIZE], fresh[wssvc::MD5_HEX_SIZE];
  wssvc::MD5HexString("administrator:old", admin);
  wssvc::MD5HexString("operator:new", fresh);
  // Behind the 36 leading characters come the 32 of the base token, the 32 scrambled digits of the
  // new hash and 8 more, which makes 72. The checksum function gets the last 40 of them, from
  // offset 68.
  ASSERT_EQ(change.size(), 36u + 72u);
  EXPECT_EQ(change.substr(32, 4), "0004");
  EXPECT_EQ(change.substr(36, 32), base);
  EXPECT_EQ(wssvc::PasswordChangeChecksum(admin, std::string_view(change).substr(68)), 1);
  EXPECT_EQ(wssvc::PasswordChangeChecksum(other, std::string_view(change).substr(68)), 0);
  // Taken as a copy because UnscramblePasswordHash rewrites the digits in place. With the
  // administrator's hash as the key they turn into the new user's hash.
  std::string digits = change.substr(68, 32);
  ASSERT_TRUE(wssvc::UnscramblePasswordHash(digits.data(), admin));
  EXPECT_EQ(digits, fresh);
}
