#include "webserver/services/cookie.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace wssvc;

const std::string HEAD = "Veltra-WBSD=1A2B3C4D00070000002A";  // server, user 7, sequence 42
std::string digits(size_t n) { return std::string(n, 'F'); }

TEST(SessionCookie, ReadsTheFixedFieldsAndTheTokenUpToItsSemicolon) {
  std::string header = "lang=eng; " + HEAD + "0001" + digits(32) + "  ; other=1";
  SessionCookie c{};
  ASSERT_TRUE(ParseSessionCookie(header, &c));
  EXPECT_EQ(c.ServerId, 0x1A2B3C4Du);
  EXPECT_EQ(c.UserId, 7u);
  EXPECT_EQ(c.Sequence, 0x2Au);
  EXPECT_EQ(c.TokenType, TOKEN_SESSION);
  EXPECT_EQ(c.Token, digits(32));
  EXPECT_EQ(c.Text, HEAD + "0001" + digits(32));
  // The name is found whatever its case; the digits may be of either case too.
  std::string lower = "veltra-wbsd=1a2b3c4d00070000002a0001" + digits(32);
  ASSERT_TRUE(ParseSessionCookie(lower, &c));
  EXPECT_EQ(c.ServerId, 0x1A2B3C4Du);
}

TEST(SessionCookie, TakesATokenOnlyWhenItsLengthFitsItsType) {
  struct Case {
    const char *type;
    size_t length;
    bool taken;
  } cases[] = {
      {"0000", 0, true},   {"0000", 32, false}, {"0001", 32, true},  {"0001", 31, false},
      {"0001", 64, false}, {"0002", 64, true},  {"0002", 32, false}, {"0003", 80, true},
      {"0003", 112, true}, {"0003", 79, false}, {"0004", 72, true},  {"0004", 64, false},
      {"0005", 32, false}, {"FFFF", 0, false},
  };
  for (const Case &k : cases) {
    SessionCookie c{};
    EXPECT_EQ(ParseSessionCookie(HEAD + k.type + digits(k.length), &c), k.taken)
        << k.type << " with " << k.length;
  }
}

TEST(SessionCookie, AnythingMalformedIsNoCookie) {
  const std::string cases[] = {
      "",
      "Veltra-WBSD=",
      "Veltra-WBSD=1A2B3C4D00070000002A000",                // 35 characters
      "Veltra-WBSD=1A2B3C4G00070000002A0001" + digits(32),  // not a digit in the server id
      "Veltra-WBSD=1A2B3C4D 0070000002A0001" + digits(32),  // blank in the user id
      "Veltra-WBSD=1A2B3C4D0007-000002A0001" + digits(32),  // sign in the sequence
      "Veltra-WBSD=1A2B3C4D00070000002A0x01" + digits(32),  // prefix in the type
      "Veltra-WBSD=1A2B3C4D00070000002A0001" + digits(32) + "X",
      "Veltra-WBSD=1A2B3C4D00070000002A;0001" + digits(32),  // cut short by a semicolon
      "Veltra-WBSX=1A2B3C4D00070000002A0001" + digits(32),
  };
  for (const std::string &text : cases) {
    SessionCookie c{};
    EXPECT_FALSE(ParseSessionCookie(text, &c)) << text;
  }
}

}  // namespace
