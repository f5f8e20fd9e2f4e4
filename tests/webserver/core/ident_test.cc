/*
 * Checks the fixed-width base-32 encoder and the eight-character ids built on it. An id is the
 * current second in six digits followed by two that separate ids of the same second, so the second
 * test uses the encoder to work out the prefix it expects.
 */
#include "webserver/core/ident.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

namespace {

using namespace wscore;

TEST(Base32, FixedWidthDigitsWithoutIOUZ) {
  struct Case {
    uint32_t number;
    int digits;
    const char *text;
  } cases[] = {{31, 2, "0Y"},   {32, 2, "10"},   {0, 6, "000000"},
               {1024, 2, "00"}, {1023, 2, "YY"}, {18, 1, "J"},
               {23, 1, "P"},    {28, 1, "V"},    {0xFFFFFFFF, 7, "3YYYYYY"},
               {5, 0, ""}};
  // Digits that do not fit are dropped from the top: 1024 is 1*32*32, so two digits show "00".
  // Seven digits hold 35 bits, which leaves only the top two bits of 0xFFFFFFFF for the first
  // digit, hence 3.
  for (const Case &c : cases) {
    char buf[16];
    EXPECT_STREQ(EncodeBase32(c.number, buf, c.digits), c.text) << c.number;
  }
  EXPECT_EQ(std::strpbrk(BASE32_DIGITS, "IOUZ"), nullptr);
  EXPECT_EQ(std::strlen(BASE32_DIGITS), 32u);
}

TEST(UniqueId, SameSecondDiffersInTheCounterDigitsOnly) {
  char a[9], b[9], now[7];
  // Retry across a second boundary so both ids are taken within one second.
  for (int tries = 0; tries < 3; tries++) {
    time_t t = time(nullptr);
    CreateUniqueId(a);
    CreateUniqueId(b);
    if (time(nullptr) == t) {
      EncodeBase32(static_cast<uint32_t>(t), now, 6);
      break;
    }
  }
  EXPECT_EQ(std::strlen(a), 8u);
  EXPECT_EQ(std::string(a, 6), std::string(b, 6));
  EXPECT_EQ(std::string(a, 6), now);
  EXPECT_NE(std::string(a + 6), std::string(b + 6));
  EXPECT_EQ(std::string(a, 6).find_first_not_of(BASE32_DIGITS), std::string::npos);
}

}  // namespace
