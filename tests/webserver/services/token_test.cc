/*
 * Checks how tokens are made and judged by computing the expected digests here with md5 and
 * comparing them with what the token functions return or accept. args supplies one fixed set of
 * request fields; a test then spoils one field at a time and restores it, so that a refusal has a
 * single cause. Cookies made by FormatSessionCookie or RetokenForwardedCookie are cut after their
 * first 36 characters to get the token a receiver sees, which goes to AcceptSecurityToken. The
 * Forwarding fixture exists because forwarding needs the memory pool of a running server object.
 */
#include "webserver/services/token.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/webserver/services/support.h"
#include "tests/webserver/services/token_support.h"
#include "webserver/core/pool.h"

namespace {

using namespace wssvc;

using wssvctest::md5;

const uint32_t LOCALHOST = wssvctest::LOOPBACK_IP;
const uint32_t FOREIGN = wssvctest::FOREIGN_IP;
// A user's hash is the digest of "name:password", so two users with the same password still have
// different hashes.
const std::string HASH = md5("administrator:secret");
const std::string OTHER_HASH = md5("operator:other");

// The views point into the caller's strings, which must outlive the arguments.
TokenArguments args(const std::string &received, const std::string &cookie) {
  TokenArguments a{};
  a.RequestNumber = 9;
  a.ClientIp = LOCALHOST;
  // The cookies show these three values as 1A2B3C4D, 0007 and 0000002A, and the tests pass the
  // same ones to BaseToken. Change them together.
  a.ServerId = 0x1A2B3C4D;
  a.UserId = 7;
  a.Sequence = 0x2A;
  a.BaseHash = "";
  a.Received = received;
  a.CookieText = cookie;
  return a;
}

TEST(Tokens, TheBaseTokenCoversTheFieldsTheAddressAndTheHash) {
  // After the name come 8 digits of server, 4 of user, 8 of sequence and 8 of address, then the
  // hash with no separator.
  std::string expected = md5("Veltra-WBSD=1A2B3C4D00070000002A0100007F" + HASH);
  EXPECT_EQ(BaseToken(LOCALHOST, 0x1A2B3C4D, 7, 0x2A, HASH.c_str()), expected);
  EXPECT_EQ(TokenAddress(inet_addr("10.1.2.3")), 0x0302010Au);
  EXPECT_NE(BaseToken(FOREIGN, 0x1A2B3C4D, 7, 0x2A, HASH.c_str()), expected);
  EXPECT_EQ(BaseToken(LOCALHOST, 0x1A2B3C4D, 7, 0x2A, ""),
            md5("Veltra-WBSD=1A2B3C4D00070000002A0100007F"));
  std::string cookie = FormatSessionCookie(0x1A2B3C4D, 7, 0x2A, 1, expected);
  EXPECT_EQ(cookie, "Veltra-WBSD=1A2B3C4D00070000002A0001" + expected);
  // 12 characters of name and equals sign, 24 digits of fields and 32 digits of token.
  EXPECT_EQ(cookie.size(), 68u);
}

TEST(Tokens, ASessionTokenIsAcceptedOnlyFromTheAddressAndUserItWasMadeFor) {
  std::string base = BaseToken(LOCALHOST, 0x1A2B3C4D, 7, 0x2A, HASH.c_str());
  std::string cookie = FormatSessionCookie(0x1A2B3C4D, 7, 0x2A, 1, base);
  TokenArguments a = args(base, cookie);
  a.BaseHash = HASH.c_str();
  EXPECT_EQ(AcceptSecurityToken(TOKEN_SESSION, a), 1);
  a.ClientIp = FOREIGN;  // the cookie copied to another client
  EXPECT_EQ(AcceptSecurityToken(TOKEN_SESSION, a), 0);
  a.ClientIp = LOCALHOST;
  a.BaseHash = OTHER_HASH.c_str();
  EXPECT_EQ(AcceptSecurityToken(TOKEN_SESSION, a), 0);
  a.BaseHash = HASH.c_str();
  // The fields are all valid again, so these two refusals come from the kind of token alone.
  EXPECT_EQ(AcceptSecurityToken(TOKEN_DISABLED, a), 0);
  EXPECT_EQ(AcceptSecurityToken(7, a), 0);
}

TEST(Tokens, ALoginTokenNeedsTheBaseTokenAndTheClaimedUsersProof) {
  std::string base = BaseToken(LOCALHOST, 0x1A2B3C4D, 7, 0x2A, "");
  std::string head = FormatSessionCookie(0x1A2B3C4D, 7, 0x2A, 2, base);
  // The proof is a digest over the 68 characters of head, the user name and that user's hash. The
  // base token in front of it is made without a hash, because args leaves BaseHash empty.
  std::string proof = md5(head + "administrator" + HASH);
  std::string token = base + proof, cookie = head + proof;
  TokenArguments a = args(token, cookie);
  a.ClaimedUser = "administrator";
  a.ClaimedHash = HASH.c_str();
  EXPECT_EQ(AcceptSecurityToken(TOKEN_LOGIN, a), 1);
  a.ClaimedHash = OTHER_HASH.c_str();  // a proof made with another password
  EXPECT_EQ(AcceptSecurityToken(TOKEN_LOGIN, a), 0);
  a.ClaimedHash = HASH.c_str();
  a.ClaimedUser = "operator";  // the proof names its user
  EXPECT_EQ(AcceptSecurityToken(TOKEN_LOGIN, a), 0);
  a.ClaimedUser = "administrator";
  // The proof still matches here; only the first 32 characters are wrong, which shows that both
  // halves count.
  std::string wrong_base = std::string(32, '0') + proof;
  a.Received = wrong_base;
  EXPECT_EQ(AcceptSecurityToken(TOKEN_LOGIN, a), 0);
}

TEST(Tokens, APasswordChangeTokenIsComparedOnItsBaseToken) {
  std::string base = BaseToken(LOCALHOST, 0x1A2B3C4D, 7, 0x2A, HASH.c_str());
  // 40 arbitrary characters, as long as a scrambled hash of 32 digits with its checksum of 8.
  // Acceptance does not depend on them.
  std::string tail(40, '5');
  std::string token = base + tail;
  TokenArguments a = args(token, "");
  a.BaseHash = HASH.c_str();
  EXPECT_EQ(AcceptSecurityToken(TOKEN_PASSWORD, a), 1);
  a.BaseHash = "";
  EXPECT_EQ(AcceptSecurityToken(TOKEN_PASSWORD, a), 0);
}

TEST(Tokens, PasswordChangeChecksumAndUnscrambling) {
  std::string scrambled = std::string(32, 'A');
  // The checksum is the first 8 digits of a digest over the current hash and the scrambled text,
  // so it depends on both.
  std::string check = md5(HASH + scrambled).substr(0, 8);
  EXPECT_EQ(PasswordChangeChecksum(HASH, scrambled + check), 1);
  std::string lower = check;
  for (char &c : lower) c = static_cast<char>(tolower(c));
  EXPECT_EQ(PasswordChangeChecksum(HASH, scrambled + lower), 1);
  EXPECT_EQ(PasswordChangeChecksum(OTHER_HASH, scrambled + check), 0);
  // Refused in turn: a character that is no hexadecimal digit, a text of 41 characters instead of
  // 40, and a hash of 31 instead of 32.
  EXPECT_EQ(PasswordChangeChecksum(HASH, scrambled + "0000000G"), 0);
  EXPECT_EQ(PasswordChangeChecksum(HASH, scrambled + check + "0"), 0);
  EXPECT_EQ(PasswordChangeChecksum(HASH.substr(1), scrambled + check), 0);

  // Scrambling is a digit-wise exclusive or with the key, so it undoes itself.
  std::string wanted = md5("administrator:new");
  std::string text = wanted;
  ASSERT_TRUE(UnscramblePasswordHash(text.data(), HASH.c_str()));
  EXPECT_NE(text, wanted);
  ASSERT_TRUE(UnscramblePasswordHash(text.data(), HASH.c_str()));
  EXPECT_EQ(text, wanted);
  // 0 xor F and f xor 0 both give F: digits are read in either case and written in upper case.
  char digits[] = "0f";
  ASSERT_TRUE(UnscramblePasswordHash(digits, "F0"));
  EXPECT_STREQ(digits, "FF");
  char bad[] = "0z";
  EXPECT_FALSE(UnscramblePasswordHash(bad, "00"));
}

class Forwarding : public ::testing::Test {
 protected:
  Forwarding() : server_(tr_.root() + "/wbem") {}
  // The result is a bare pointer, so a test that passes a temporary header copies it into a string
  // within the same expression.
  const char *retoken(const std::string &header, const char *hash) {
    wscore::WBSOServer *s = server_.get();
    return RetokenForwardedCookie(header.c_str(), hash, 0x99, 0, &s->PoolRoot, &s->PoolGroup);
  }
  // Must stay declared before server_, whose constructor argument is built from tr_.root().
  sbxtest::TempRoot tr_;
  wssvctest::TestServer server_;
};

TEST_F(Forwarding, AForwardedCookieCarriesTheSequenceAReservedZeroAndItsProof) {
  std::string base(32, 'B');
  std::string cookie = FormatSessionCookie(0x1A2B3C4D, 7, 0x2A, 1, base);
  std::string out = retoken("first=1; " + cookie + "; after=2", HASH.c_str());
  ASSERT_EQ(out.rfind("first=1; ", 0), 0u);
  std::string fwd = out.substr(9);
  // 36 characters of name and fields, 32 of base token, 8 of sequence, 8 zeros and 32 of proof.
  // Nothing is left for "; after=2": text behind the cookie is dropped, while text before it is
  // kept.
  ASSERT_EQ(fwd.size(), 116u);
  EXPECT_EQ(fwd.substr(0, 32), cookie.substr(0, 32));
  EXPECT_EQ(fwd.substr(32, 4), "0003");
  EXPECT_EQ(fwd.substr(36, 32), base);
  EXPECT_EQ(fwd.substr(68, 8), "00000099");
  EXPECT_EQ(fwd.substr(76, 8), "00000000");

  std::string token = fwd.substr(36);
  // The base token is only 32 "B" and no digest of the fields, so acceptance here rests on the
  // proof and ClaimedHash.
  TokenArguments a = args(token, fwd);
  a.ClaimedHash = HASH.c_str();
  EXPECT_EQ(AcceptSecurityToken(TOKEN_FORWARDED, a), 1);
  a.ClaimedHash = OTHER_HASH.c_str();
  EXPECT_EQ(AcceptSecurityToken(TOKEN_FORWARDED, a), 0);

  // Without a hash the proof is made over 32 "0", and the receiver uses the same.
  std::string anon = std::string(retoken(cookie, nullptr));
  std::string anon_token = anon.substr(36);
  TokenArguments b = args(anon_token, anon);
  EXPECT_EQ(AcceptSecurityToken(TOKEN_FORWARDED, b), 1);
}

TEST_F(Forwarding, ALongerReceivedTokenMovesBehindTheProofAndFailsAtTheReceiver) {
  std::string login = FormatSessionCookie(0x1A2B3C4D, 7, 0x2A, 2, std::string(64, 'C'));
  std::string fwd = retoken(login, HASH.c_str());
  // The 64 "C" are split: 32 stay in the base token's place and the other 32 follow the usual 116
  // characters, which gives 148.
  ASSERT_EQ(fwd.size(), 148u);
  EXPECT_EQ(fwd.substr(116), std::string(32, 'C'));
  std::string token = fwd.substr(36);
  TokenArguments a = args(token, fwd);
  a.ClaimedHash = HASH.c_str();
  EXPECT_EQ(AcceptSecurityToken(TOKEN_FORWARDED, a), 0);
}

TEST_F(Forwarding, HeadersWithoutAFullSessionCookieGoUnchanged) {
  std::string plain = "lang=eng";
  EXPECT_EQ(retoken(plain, HASH.c_str()), std::string(plain));
  // The cookie name is matched with its exact case here, unlike in ServiceLoginCookie below.
  std::string lower = "veltra-wbsd=1A2B3C4D00070000002A0001" + std::string(32, 'B');
  EXPECT_EQ(retoken(lower, HASH.c_str()), lower);
  std::string bare = "Veltra-WBSD=1A2B3C4D00070000002A0000";
  EXPECT_EQ(retoken(bare, HASH.c_str()), bare);
}

TEST(Tokens, AServiceLoginCookieIsALoginTokenForTheAdministrator) {
  std::string base = BaseToken(LOCALHOST, 0x1A2B3C4D, 7, 0x2A, "");
  std::string other =
      "x=1; veltra-wbsd=" + FormatSessionCookie(0x1A2B3C4D, 7, 0x2A, 1, base).substr(12);
  std::string cookie;
  ASSERT_TRUE(ServiceLoginCookie(other, HASH.c_str(), &cookie));
  // 36 characters of name and fields, the 32 of the base token taken over from the old cookie, and
  // a new proof of 32. The kind changes from 0001 to 0002.
  ASSERT_EQ(cookie.size(), 100u);
  EXPECT_EQ(cookie.substr(0, 36), "Veltra-WBSD=1A2B3C4D00070000002A0002");
  // The receiving server takes it as the administrator's login.
  std::string token = cookie.substr(36);
  TokenArguments a = args(token, cookie);
  a.ClaimedUser = "administrator";
  a.ClaimedHash = HASH.c_str();
  EXPECT_EQ(AcceptSecurityToken(TOKEN_LOGIN, a), 1);
  // On failure the output string must keep its old content.
  std::string untouched = "kept";
  EXPECT_FALSE(ServiceLoginCookie("Veltra-WBSD=1A2B", HASH.c_str(), &untouched));
  EXPECT_EQ(untouched, "kept");
}

}  // namespace
