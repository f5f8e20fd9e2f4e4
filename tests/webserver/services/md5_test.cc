#include "webserver/services/md5.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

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
    std::memset(out, 'x', sizeof out);
    wssvc::MD5HexString(c.text, out);
    EXPECT_STREQ(out, c.hex) << '"' << c.text << '"';
  }
}

TEST(Md5HexString, BytesWithNulInside) {
  const char bytes[] = {'a', '\0', 'b'};
  char with_nul[wssvc::MD5_HEX_SIZE], plain[wssvc::MD5_HEX_SIZE];
  wssvc::MD5HexBytes(bytes, sizeof bytes, with_nul);
  wssvc::MD5HexString("a", plain);
  EXPECT_EQ(std::string(with_nul).size(), 32u);
  EXPECT_STRNE(with_nul, plain);
}

}  // namespace
