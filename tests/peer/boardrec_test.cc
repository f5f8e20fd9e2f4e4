#include "peer/boardrec.h"

#include <gtest/gtest.h>
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <string>
#include <vector>

namespace {

struct PduFree {
  void operator()(netsnmp_pdu *p) const { snmp_free_pdu(p); }
};
using PduPtr = std::unique_ptr<netsnmp_pdu, PduFree>;

std::vector<unsigned char> from_hex(const std::string &hex) {
  std::vector<unsigned char> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

void add(netsnmp_pdu *pdu, std::vector<oid> name, char type, const std::string &value) {
  ASSERT_EQ(snmp_add_var(pdu, name.data(), name.size(), type, value.c_str()), 0) << value;
}

// A trap request of every kind of variable a trap carries, and a Counter.
PduPtr sample_request() {
  netsnmp_session unused;
  snmp_sess_init(&unused);  // sets the library up for OID values
  PduPtr pdu(snmp_pdu_create(SNMP_MSG_TRAP));
  add(pdu.get(), {1, 3, 6, 1, 2, 1, 1, 5}, 's', "box");
  add(pdu.get(), {1, 3, 6, 1, 4, 1, 94761, 11, 2, 11, 1}, 'i', "5");
  add(pdu.get(), {1, 3, 6, 1, 4, 1, 94761, 10, 1}, 'o', ".1.3.6.1.4.1.5");
  add(pdu.get(), {1, 3, 6, 1, 4, 1, 94761, 10, 2}, 'c', "7");
  return pdu;
}

TEST(ZebTrapBuild, RecordMatchesTheGoldenImage) {
  // Fixed part: 287 bytes, 0, 14, 0, generic 6, trap 11003, 4 variables, enterprise 7 words;
  // then sysName (OCTET STRING), the flags (INTEGER), an OID value (its words) and a Counter
  // written as INTEGER.
  const std::vector<unsigned char> golden = from_hex(
      "1f0100000e00000006000000fb2a0000040000000700000001000000030000000600000001000000040000000100"
      "0000"
      "29720100040000000800000003000000010000000300000006000000010000000200000001000000010000000500"
      "0000"
      "626f78020000000b00000004000000010000000300000006000000010000000400000001000000297201000b0000"
      "0002"
      "0000000b000000010000000500000006000000090000001c00000001000000030000000600000001000000040000"
      "0001"
      "000000297201000a0000000100000001000000030000000600000001000000040000000100000005000000020000"
      "0009"
      "00000004000000010000000300000006000000010000000400000001000000297201000a00000002000000070000"
      "00");
  PduPtr pdu = sample_request();
  std::vector<unsigned char> record(peer::ZEB_RECORD_BUFFER, 0xEE);
  size_t length = record.size();
  ASSERT_EQ(peer::zeb_trap_build(11003, pdu.get(), record.data(), &length), 0);
  ASSERT_EQ(length, golden.size());
  EXPECT_EQ(std::vector<unsigned char>(record.begin(), record.begin() + length), golden);
  EXPECT_EQ(record[length], 0xEE);  // nothing written behind the record
}

TEST(ZebTrapBuild, VariablesThatDoNotFitAreLeftOutAndLoggedOnce) {
  PduPtr pdu(snmp_pdu_create(SNMP_MSG_TRAP));
  ASSERT_NO_FATAL_FAILURE(add(pdu.get(), {1, 3, 6, 1, 2, 1, 1, 5}, 's', "box"));  // 47 bytes
  ASSERT_NO_FATAL_FAILURE(add(pdu.get(), {1, 5}, 's', std::string(4000, 'a')));   // 4020 bytes
  ASSERT_NO_FATAL_FAILURE(add(pdu.get(), {1, 6}, 's', std::string(100, 'b')));    // 120 bytes
  ASSERT_NO_FATAL_FAILURE(add(pdu.get(), {1, 7}, 'i', "1"));                      // 24 bytes
  std::vector<unsigned char> record(peer::ZEB_RECORD_BUFFER);
  size_t length = peer::ZEB_RECORD_MAX;
  testing::internal::CaptureStderr();
  ASSERT_EQ(peer::zeb_trap_build(9, pdu.get(), record.data(), &length), 0);
  const std::string log = testing::internal::GetCapturedStderr();
  // The long string does not fit behind the first; the two small ones still do.
  EXPECT_EQ(length, 52u + 47 + 120 + 24);
  EXPECT_EQ(record[16], 3);  // variable count
  EXPECT_EQ(record[0] | record[1] << 8, static_cast<int>(length));
  EXPECT_NE(log.find("zeb_trap_build: 1 variables of trap 9 left out of the board record\n"),
            std::string::npos)
      << log;

  size_t tiny = 51;
  EXPECT_EQ(peer::zeb_trap_build(9, pdu.get(), record.data(), &tiny), -1);
}

}  // namespace
