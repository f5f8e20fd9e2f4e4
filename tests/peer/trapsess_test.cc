/*
 * Checks the two steps behind sending a trap: turning host text into an IPv4 address and opening
 * an SNMP session to that host. Where the log line is part of the expected outcome, stderr is
 * captured around the call, so the result and the message are checked together.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <string>

#include "peer/trap.h"

namespace {

TEST(ParseAddress, DottedTextHostNameAndUnknownHost) {
  struct Case {
    const char *text;
    int result;
    const char *address;
    std::string line;
  } cases[] = {
      {"10.1.2.3", 0, "10.1.2.3", "parse_address: address 10.1.2.3 is an inet_addr.\n"},
      {"localhost", 0, "127.0.0.1", "parse_address: address localhost is an known hostname.\n"},
      {"no-such-host.invalid", -1, nullptr, "parse_address: unknown host: no-such-host.invalid\n"},
  };
  for (const Case &c : cases) {
    in_addr a{};
    testing::internal::CaptureStderr();
    EXPECT_EQ(peer::parse_address(c.text, &a), c.result) << c.text;
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
    // The unknown host has no address to compare, so its case ends with the result and the log
    // line.
    if (c.address != nullptr) {
      EXPECT_STREQ(inet_ntoa(a), c.address);
    }
  }
}

TEST(TrapSession, OpensVersion1ToTheHostAndRefusesABadOne) {
  snmp_session *s = peer::snmp_open_trap_session("127.0.0.1:16299", "comm");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->version, SNMP_VERSION_1);
  // The community is a counted byte string, so its length must come from community_len.
  EXPECT_EQ(std::string(reinterpret_cast<char *>(s->community), s->community_len), "comm");
  snmp_close(s);

  testing::internal::CaptureStderr();
  // 99999 is above 65535, the highest UDP port, so the open fails; the result is null and there is
  // no session to close.
  EXPECT_EQ(peer::snmp_open_trap_session("127.0.0.1:99999", "comm"), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "snmp_open_trap_session: snmp_open() call failed\n"),
            std::string::npos);
}

}  // namespace
